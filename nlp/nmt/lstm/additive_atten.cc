/*
 * Scores each query against each source position, turns the scores into weights with a softmax and
 * sums the values by weight. TransformKeys runs once per batch and its output is the keys argument
 * of Attend, which applies w_ and v_ but not u_. Attend keeps its intermediates in the caller's
 * scratch buffer, so concurrent calls need separate buffers.
 */
#include "nlp/nmt/lstm/additive_atten.h"

#include <glog/logging.h>

namespace nlp {
namespace nmt {

using FloatMap = Eigen::Map<FloatMatrix>;

AdditiveAtten::AdditiveAtten(const FloatMatrix& u, const FloatMatrix& w, const FloatMatrix& v)
    : u_(u), w_(w), v_(v) {}

void AdditiveAtten::TransformKeys(const FloatMatrix& keys, FloatMatrix* output) const {
  CHECK(output != nullptr) << "output";
  // The product is written without a temporary, so output must not be the keys matrix itself.
  output->noalias() = keys * u_;
}

void AdditiveAtten::Attend(const FloatMatrix& keys, const FloatMatrix& values,
                           const FloatMatrix& queries, const FloatMatrix& paddings,
                           FloatMatrix* context, FloatMatrix* probs, float* scratch) const {
  const Eigen::Index src_len = paddings.rows();
  const Eigen::Index batch_size = paddings.cols();
  const Eigen::Index dim = values.cols();
  const Eigen::Index hidden_dim = keys.cols();
  // Testing batch_size first keeps the modulo from dividing by zero.
  CHECK(batch_size > 0 && queries.rows() % batch_size == 0) << "queries.rows() % batch_size == 0";
  CHECK(src_len * batch_size == keys.rows()) << "src_len * batch_size == keys.rows()";
  CHECK(batch_size * src_len == values.rows()) << "batch_size * src_len == values.rows()";
  CHECK(dim == queries.cols()) << "dim == queries.cols()";
  CHECK(queries.cols() == w_.rows()) << "queries.cols() == w_.rows()";
  CHECK(hidden_dim == v_.rows()) << "hidden_dim == v_.rows()";
  const Eigen::Index num_queries = queries.rows() / batch_size;
  const Eigen::Index rows = num_queries * batch_size;

  // Scratch holds queries, terms and scores back to back. With Q=2, B=3, H=5 and S=4 that is 30 +
  // 120 + 24 = 174 floats.
  FloatMap transformed_queries(scratch, rows, hidden_dim);
  transformed_queries.noalias() = queries * w_;
  FloatMap terms(scratch + rows * hidden_dim, rows * src_len, hidden_dim);
  FloatMap scores(scratch + rows * hidden_dim + rows * src_len * hidden_dim, rows, src_len);
  for (Eigen::Index t = 0; t < src_len; ++t) {
    for (Eigen::Index q = 0; q < num_queries; ++q) {
      for (Eigen::Index b = 0; b < batch_size; ++b) {
        const Eigen::Index row = q * batch_size + b;
        auto term = terms.row(row * src_len + t);
        term = (keys.row(t * batch_size + b) + transformed_queries.row(row)).array().tanh();
        scores(row, t) = term.dot(v_.col(0).transpose()) + paddings(t, b) * -1e30f;
      }
    }
  }
  Softmax(scores, probs);

  CHECK(context != nullptr) << "context";
  context->resize(rows, dim);
  for (Eigen::Index q = 0; q < num_queries; ++q) {
    for (Eigen::Index b = 0; b < batch_size; ++b) {
      const Eigen::Index row = q * batch_size + b;
      // Values are sentence-major, so one sentence's positions are adjacent rows and a single
      // product does the weighted sum.
      context->row(row).noalias() = probs->row(row) * values.middleRows(b * src_len, src_len);
    }
  }
}

}  // namespace nmt
}  // namespace nlp

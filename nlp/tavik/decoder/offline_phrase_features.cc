/*
 * Registers both phrase features, so that creating one by its upper-case alias succeeds.
 */
#include "nlp/tavik/decoder/offline_phrase_features.h"

VESK_MT_REGISTER_FEATURE_FUNCTION("OfflineCDefault", "OFFLINE_CDEFAULT", 0,
                                  vesk_mt::OfflineCDefault);
VESK_MT_REGISTER_FEATURE_FUNCTION("OfflinePhrase", "OFFLINE_PHRASE", 0, vesk_mt::OfflinePhrase);

// Spanish copulas and clause-final adjectives agree with their subjects,
// in forms the target words hold, and only there.
#include "translating/native_app/dictionary/text_rules/spanish_agreement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

std::string Agree(absl::string_view text, const WordClasses* classes = nullptr) {
  static const std::set<std::string> kWords = {
      "rojo",  "roja",   "rojos",  "rojas",  "blanco", "blanca", "perdido", "perdida",
      "perdidos", "perdidas", "frío", "fría", "grande", "grandes", "útil", "útiles",
      "feliz", "felices", "abierto", "abierta", "lleno", "llena", "paro", "fuero",
      "viejo", "vieja", "cansado", "cansada", "largo", "larga", "estrecho", "estrecha",
      "nueva", "nuevas", "primera", "viejas", "buena", "aquíes", "blancos", "blancas",
      "viejos", "nuevos", "cerrado", "cerrada", "cerradas", "roto", "rotos", "rota",
      "compra", "funciono", "cinca", "nuevo", "archiva", "nos", "servicia", "soldada", "archivar", "despacia", "una", "llenas", "larga", "antigua", "antiguo",
      "moda", "correa", "juegas", "limpia", "limpias", "limpio", "oscura", "cansadas",
      "ejecutada", "copiados", "instalada"};
  std::vector<std::string> words = absl::StrSplit(text, ' ');
  MakeSpanishAgree([](absl::string_view w) { return kWords.count(std::string(w)) > 0; }, &words,
                   classes);
  // The words joined to the one before are left empty.
  words.erase(std::remove(words.begin(), words.end(), ""), words.end());
  return absl::StrJoin(words, " ");
}

TEST(SpanishAgreementTest, CopulaAndAdjectiveTakeTheSubjectsGenderAndNumber) {
  const struct {
    const char* text;
    const char* agreed;
  } kCases[] = {
      {"la casa es rojo .", "la casa es roja ."},
      {"la leche es muy blanco", "la leche es muy blanca"},
      {"los datos está perdido .", "los datos están perdidos ."},
      {"el archivo está abierta , y la casa es rojo .",
       "el archivo está abierto , y la casa es roja ."},
      {"el sistema de archivos está llena .", "el sistema de archivos está lleno ."},
      {"las casas son grande .", "las casas son grandes ."},
      {"las herramientas son útil .", "las herramientas son útiles ."},
      {"mis hijos son feliz .", "mis hijos son felices ."},
      {"la mujer viejo está cansado .", "la mujer vieja está cansada ."},
      {"la calle es largo y estrecho .", "la calle es larga y estrecha ."},
      {"la casa es rojo y el coche es blanca .", "la casa es roja y el coche es blanco ."},
      // A feminine noun that "el" stands before for its stressed "a", and
      // the masculine nouns of that shape; "mi", "su" ... by the noun's
      // ending, not a noun of both genders.
      {"el agua es frío .", "el agua es fría ."},
      {"el área está lleno .", "el área está llena ."},
      {"el artista está cansado .", "el artista está cansado ."},
      {"mi casa está abierto .", "mi casa está abierta ."},
      {"su artista está cansada .", "su artista está cansada ."},
      // No form the target words lack ("frías" here).
      {"las noches son frío .", "las noches son frío ."},
      // The article takes the noun's number first.
      {"el datos está perdido .", "los datos están perdidos ."},
      // Not an adjective that ends the clause, not a word that is no
      // adjective, not a subject of several nouns or one the article and
      // noun disagree on.
      {"el programa es para cifrar .", "el programa es para cifrar ."},
      {"el coche está fuera .", "el coche está fuera ."},
      {"los datos aquí está .", "los datos aquí están ."},
      {"la casa y el coche son rojos .", "la casa y el coche son rojos ."},
      {"las libro está perdido .", "las libro está perdido ."},
      {"una de las casas es rojo .", "una de las casas es rojo ."},
      // Tags and placeholders are passed over; a lone "<" is a word.
      {"el < b > archivo < / b > está abierta .", "el < b > archivo < / b > está abierto ."},
      {"el [ 1 ] archivo [ 2 ] está abierta .", "el [ 1 ] archivo [ 2 ] está abierto ."},
      {"< i > un herramienta < / i > es útil", "< i > una herramienta < / i > es útil"},
      {"la casa < es rojo .", "la casa < es roja ."},
  };
  for (const auto& c : kCases) EXPECT_EQ(Agree(c.text), c.agreed) << c.text;
}

TEST(SpanishAgreementTest, ArticlesTakeTheGenderAndNumberTheNounsEndingTells) {
  const struct {
    const char* text;
    const char* agreed;
  } kCases[] = {
      {"usar un herramienta", "usar una herramienta"},
      {"el datos y unas ficheros", "los datos y unos ficheros"},
      {"un canción , el ciudad , el direcciones", "una canción , la ciudad , las direcciones"},
      {"una libro y unos casas", "un libro y unas casas"},
      // Nouns whose ending misleads, and "el" before a stressed "a".
      {"el sistema , un problema , el mano , el agua , un arma",
       "el sistema , un problema , la mano , el agua , un arma"},
      {"los sistemas y el días , el lunes", "los sistemas y los días , el lunes"},
      // "la" and "las" are also pronouns: "la usa" is no article and noun.
      // They agree with a plain noun only: not one in "-o" ("la uso" is
      // a verb too), not a verb's "-mos", not a listed noun that is a verb
      // form too ("la programas").
      {"la usa , las usamos , la libro , las usa , la programas",
       "la usa , las usamos , la libro , las usa , la programas"},
      {"la datos , las aplicación , la sistema , la manos , las días",
       "los datos , la aplicación , el sistema , las manos , los días"},
      // "los" is a pronoun too, and "lunes" a plural as well.
      {"los usa , los lunes , los aplicación", "los usa , los lunes , la aplicación"},
      {"la datos está perdido .", "los datos están perdidos ."},
      // An adjective before its noun agrees with it, as the article does,
      // in a form the target words hold (not "mala" here: the article
      // alone).
      {"un nuevo herramienta , el primer canción , unos viejo casas",
       "una nueva herramienta , la primera canción , unas viejas casas"},
      {"la nuevo herramienta , el mejor canción , un gran casas , un buen canción",
       "la nueva herramienta , la mejor canción , unas grandes casas , una buena canción"},
      {"un malo herramienta , el nuevo país", "una malo herramienta , el nuevo país"},
      // "el agua", but "la nueva agua", "las nuevas aplicaciones".
      {"el nuevo agua , la nueva aplicaciones", "la nueva agua , las nuevas aplicaciones"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Agree(c.text), c.agreed) << c.text;
}

TEST(SpanishAgreementTest, AdjectivesAfterTheNounTakeItsGenderAndNumber) {
  const struct {
    const char* text;
    const char* agreed;
  } kCases[] = {
      {"una casa blanco .", "una casa blanca ."},
      {"las puertas cerrado y la calle largo", "las puertas cerradas y la calle larga"},
      {"los coches rojo , unos gatos blanco", "los coches rojos , unos gatos blancos"},
      {"la mujer antiguo y viejo", "la mujer antigua y vieja"},
      {"el agua frío , del agua frío", "el agua fría , del agua fría"},
      {"una nueva casa blanco", "una nueva casa blanca"},
      {"mi casa blanco , sus coches rojo", "mi casa blanca , sus coches rojos"},
      {"en la < b > casa < / b > blanco", "en la < b > casa < / b > blanca"},
      // The masculine forms of an adjective in "-a" are left: a verb after
      // its subject ends so ("el coche compra"), as it does after a plural
      // one ("las casas compra").
      {"el coche compra , las casas compra", "el coche compra , las casas compra"},
      // Numbers, words that are no adjectives, a pronoun before a verb
      // ("la compro"), a noun of both genders, the article and noun
      // disagreeing, and nothing past a word that is no adjective.
      {"la página uno , la casa cinco , la vieja anda despacio",
       "la página uno , la casa cinco , la vieja anda despacio"},
      {"la casa mismo , la casa todo , la compro roto", "la casa mismo , la casa todo , la compro roto"},
      {"la artista cansado , las casa roto", "la artista cansado , las casa roto"},
      // Not after a name, an abbreviation, punctuation or a participle
      // where the noun should be; not "no".
      {"la VPN servicio , la \" soldado , la generada archivo", "la VPN servicio , la \" soldado , la generada archivo"},
      {"las particiones no se", "las particiones no se"},
      // A word whose stem makes a verb may be a noun ("la prueba archivo").
      {"la prueba archivo", "la prueba archivo"},
      // A plural in "-o" after a noun may be a noun itself.
      {"la lista archivos", "la lista archivos"},
      {"la casa de viejo", "la casa de viejo"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Agree(c.text), c.agreed) << c.text;
}

TEST(SpanishAgreementTest, NounsInOrAndAjeAreMasculine) {
  const struct {
    const char* text;
    const char* agreed;
  } kCases[] = {
      {"una nueva ordenador , la nueva ordenadores", "un nuevo ordenador , los nuevos ordenadores"},
      {"una editor , unas colores , una paisaje", "un editor , unos colores , un paisaje"},
      // Feminine ones, and the comparatives before a noun.
      {"un flor , unos flores , el labor", "una flor , unas flores , la labor"},
      {"una mayor parte , una mejor casa , la menor", "una mayor parte , una mejor casa , la menor"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Agree(c.text), c.agreed) << c.text;
}

// "a el" and "de el" make one word, also where the article's agreement
// made them; not across a tag, not before "él".
TEST(SpanishAgreementTest, APrepositionAndElMakeOneWord) {
  const struct {
    const char* text;
    const char* agreed;
  } kCases[] = {
      {"ir a el parque", "ir al parque"},
      {"el nombre de la esquema", "el nombre del esquema"},
      {"de < b > el < / b > disco", "de < b > el < / b > disco"},
      {"de él , a él", "de él , a él"},
      // Endings that tell nothing.
      {"el país , un mes , el más , una red", "el país , un mes , el más , una red"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Agree(c.text), c.agreed) << c.text;
}

// The word classes of a package, as its data tool writes them.
const WordClasses& Classes() {
  static const WordClasses* const classes = new WordClasses(*WordClasses::Parse(
      "word-classes 1\n"
      "agua\tn f sg el\n"
      "aguas\tn f pl\n"
      "artista\tn mf sg\n"
      "biblioteca\tn f sg\n"
      "blanco\tadj\n"
      "blanco\tn m sg\n"
      "cansado\tadj\n"
      "casa\tn f sg\n"
      "casas\tn f pl\n"
      "chicas\tn f pl\n"
      "ciudad\tn f sg\n"
      "correo\tn m sg\n"
      "datos\tn m pl\n"
      "dirección\tn f sg\n"
      "familia\tn f sg\n"
      "frío\tadj\n"
      "frío\tn m sg\n"
      "física\tadj\n"
      "física\tn f sg\n"
      "grande\tadj\n"
      "juego\tn m sg\n"
      "juego\tv\n"
      "limpia\tadj\n"
      "limpia\tv\n"
      "limpio\tadj\n"
      "limpio\tv\n"
      "llave\tn f sg\n"
      "lunes\tn m pl\n"
      "lunes\tn m sg\n"
      "madre\tn f sg\n"
      "modo\tn m sg\n"
      "noche\tn f sg\n"
      "noches\tn f pl\n"
      "nueva\tadj\n"
      "nuevo\tadj\n"
      "orden\tn f sg\n"
      "ordenador\tn m sg\n"
      "partida\tn f sg\n"
      "planea\tv\n"
      "uso\tn m sg\n"
      "uso\tv\n"
      "vez\tn f sg\n"));
  return *classes;
}

// With the table, a noun's gender and number are its own, never guessed
// from its ending; a word it knows but not as an adjective keeps its form;
// words it lacks are read by their endings as without it.
TEST(SpanishAgreementTest, WordClassesTellNounsAndTheirGender) {
  const struct {
    const char* text;
    const char* without_table;
    const char* with_table;
  } kCases[] = {
      // A noun whose ending tells nothing, or the wrong gender.
      {"mi madre está cansado .", "mi madre está cansado .", "mi madre está cansada ."},
      {"el llave . mi noche es frío .", "el llave . mi noche es frío .",
       "la llave . mi noche es fría ."},
      {"un ciudad , el noche , un nuevo llave", "una ciudad , el noche , un nuevo llave",
       "una ciudad , la noche , una nueva llave"},
      {"mis noches son cansado .", "mis noches son cansado .", "mis noches son cansadas ."},
      // A noun left after a noun, and a verb form after a plural subject.
      {"la ciudad modo", "la ciudad moda", "la ciudad modo"},
      {"la partida modo , la partida nuevo , la generada nuevo",
       "la partida modo , la partida nuevo , la generada nuevo",
       "la partida modo , la partida nueva , la generada nuevo"},
      {"la dirección correo", "la dirección correa", "la dirección correo"},
      {"las chicas juego", "las chicas juegas", "las chicas juego"},
      // "el agua", "la agua" -> "el agua"; its plural takes "las".
      {"la agua es frío , el agua frío , los aguas", "la agua es fría , el agua fría , los aguas",
       "el agua es fría , el agua fría , las aguas"},
      // An adjective after its noun that is no verb form takes any form;
      // one that is a verb form too only the singular "-o" one's.
      {"las casas blanco , las casas grande , los datos nueva",
       "las casas blancas , las casas grande , los datos nueva",
       "las casas blancas , las casas grandes , los datos nuevos"},
      {"la casa limpio , las casas limpia", "la casa limpia , las casas limpia",
       "la casa limpia , las casas limpia"},
      // Either gender, both numbers, a pronoun before a verb form.
      {"su artista está cansado , la artista blanco", "su artista está cansado , la artista blanco",
       "su artista está cansado , la artista blanca"},
      {"el lunes , los lunes , la uso , la datos", "el lunes , los lunes , la uso , los datos",
       "el lunes , los lunes , la uso , los datos"},
      // A pronoun before "otra vez"; a word the table knows but not as a
      // noun, read by its ending.
      {"caer los otra vez , la nuevo ordenador , el limpios",
       "caer los otra vez , el nuevo ordenador , los limpios",
       "caer los otra vez , el nuevo ordenador , los limpios"},
      // Words the table lacks: their endings, as without it.
      {"una herramienta blanco . la leche es blanco", "una herramienta blanca . la leche es blanca",
       "una herramienta blanca . la leche es blanca"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Agree(c.text), c.without_table) << c.text;
    EXPECT_EQ(Agree(c.text, &Classes()), c.with_table) << c.text;
  }
}

// A noun's gender and number reach its article across the names the
// search passed through between them, where the word after the names is
// plainly a noun; a participle after a copula agrees with the subject
// wherever its clause goes on (an adjective only where it ends the clause).
TEST(SpanishAgreementTest, NamesBetweenArticleAndNounAndParticiplesAfterACopula) {
  const struct {
    const char* text;
    const char* without_table;
    const char* with_table;
  } kCases[] = {
      {"el GNU familia de grep utilidades", "el GNU familia de grep utilidades",
       "la GNU familia de grep utilidades"},
      {"un GNU Emacs aplicación", "una GNU Emacs aplicación", "una GNU Emacs aplicación"},
      {"el GNU C biblioteca está instalado .", "el GNU C biblioteca está instalado .",
       "la GNU C biblioteca está instalada ."},
      // The name may be the noun: a verb form, or a word whose ending may
      // be a verb's, follows it.
      {"la NASA planea , el FBI investiga , la IBM anuncia",
       "la NASA planea , el FBI investiga , la IBM anuncia",
       "la NASA planea , el FBI investiga , la IBM anuncia"},
      // A word the table knows as an adjective too may describe the name.
      {"el End física de Tape", "el End física de Tape", "el End física de Tape"},
      {"una orden arbitraria es ejecutado por el sistema .",
       "una orden arbitraria es ejecutada por el sistema .",
       "una orden arbitraria es ejecutada por el sistema ."},
      {"los ficheros son copiado a el disco .", "los ficheros son copiados al disco .",
       "los ficheros son copiados al disco ."},
      {"la casa es rojo para mí .", "la casa es rojo para mí .", "la casa es rojo para mí ."},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Agree(c.text), c.without_table) << c.text;
    EXPECT_EQ(Agree(c.text, &Classes()), c.with_table) << c.text;
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

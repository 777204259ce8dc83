// What a neural answer must hold to be kept: the translations of its
// sentence's words in capitals in capitals, none of its sentence's everyday
// words as they stand, no phrase repeated that its sentence does not
// repeat, no word with a capital made up, and its sentence's marks as they
// stood.
#include "translating/native_app/dictionary/text_rules/neural_answers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// A dictionary's translations, likeliest first, as
// SourceWordTranslationsAlone gives them (one-word translations, then the
// words of longer ones that hold none of them).
WordTranslations Dictionary(std::map<std::string, std::vector<std::string>> entries) {
  return [entries = std::move(entries)](absl::string_view word) {
    const auto found = entries.find(std::string(word));
    return found != entries.end() ? found->second : std::vector<std::string>();
  };
}

// The emphasised words of `sentence` (those of `emphasis`, given in small
// letters), as WriteEmphasisSmall finds them.
std::vector<EmphasisedWord> Emphasised(absl::string_view sentence,
                                       const std::set<std::string>& emphasis) {
  std::vector<EmphasisedWord> words;
  bool previous = false;
  for (absl::string_view token : absl::StrSplit(sentence, ' ')) {
    std::string small;
    for (char c : token) {
      if (c >= 'A' && c <= 'Z') small.push_back(static_cast<char>(c - 'A' + 'a'));
      if (c >= 'a' && c <= 'z') small.push_back(c);
    }
    const bool in_capitals = !token.empty() && token != small && emphasis.count(small) > 0;
    if (in_capitals) words.push_back({small, previous && !words.empty()});
    // A run ends at a word that is no emphasis or at punctuation.
    previous = in_capitals && token.size() == small.size();
  }
  return words;
}

TEST(WriteAnswerCapitalsTest, PlacesCapitalsOnTranslationsAndRefusesLostOrMisplacedOnes) {
  const WordTranslations dictionary = Dictionary({
      {"muy", {"very"}},
      {"es", {"is"}},
      {"first", {"primero", "primer", "primera"}},
      {"must", {"debe"}},
      {"not", {"no"}},
      {"do", {"hacer"}},
      {"all", {"todo", "todos", "todas"}},
      {"directory", {"directorio"}},
      {"source", {"origen", "fuente"}},
      {"file", {"archivo", "fichero"}},
  });
  const icu::Locale en("en");
  const icu::Locale es("es");
  const struct {
    const char* source;
    const char* sentence;
    std::set<std::string> emphasis;
    const char* translation;
    const char* expected;
    bool sound;
  } kCases[] = {
      // The emphasised word's translation is lost.
      {"es", "Es MUY importante.", {"muy"}, "A important.", "A important.", false},
      {"es", "Es MUY importante.", {"muy"}, "It is very important.", "It is VERY important.",
       true},
      // The likeliest translation is looked for first, wherever it stands:
      // not "el" of "el primero".
      {"en", "Print the numbers from FIRST to LAST.", {"first"},
       "Imprimir el número de primero a LAST.", "Imprimir el número de PRIMERO a LAST.", true},
      // A form of a translation.
      {"en", "ALL files will be lost.", {"all"}, "Se perderán todos los archivos.",
       "Se perderán TODOS los archivos.", true},
      // "DO NOT" comes back as one word.
      {"en", "DO NOT remove this file.", {"do", "not"}, "No quitar este archivo.",
       "NO quitar este archivo.", true},
      // Two runs: each needs its word.
      {"en", "You MUST restart it, do NOT wait.", {"must", "not"}, "Debe reiniciarlo, espere.",
       "DEBE reiniciarlo, espere.", false},
      // A word in capitals the sentence does not hold as written or
      // translate ("EL"), or an emphasised word left as written in capitals.
      {"en", "You MUST restart the computer.", {"must"}, "Debe reiniciar EL ordenador.",
       "DEBE reiniciar EL ordenador.", false},
      {"es", "Es MUY importante.", {"muy"}, "It is MUY important.", "It is MUY important.", true},
      {"en", "Open the FILE.", {}, "Abrir el ARCHIVO ahora.", "Abrir el ARCHIVO ahora.", true},
      {"en", "Open the FILE.", {}, "Abrir EL archivo.", "Abrir EL archivo.", false},
      // Without words in capitals the sentence says nothing of them.
      {"en", "Open the file.", {}, "Abrir el ARCHIVO.", "Abrir el ARCHIVO.", true},
      // Names in capitals kept as written, and placeholders translated in
      // capitals, are the sentence's own.
      {"en", "Copy SOURCE to DIRECTORY on UNIX.", {}, "Copiar ORIGEN a DIRECTORIO en UNIX.",
       "Copiar ORIGEN a DIRECTORIO en UNIX.", true},
      {"en", "Print numbers from FIRST to LAST.", {"first"}, "Imprimir números de primero a LAST.",
       "Imprimir números de PRIMERO a LAST.", true},
  };
  for (const auto& c : kCases) {
    const bool english = std::string(c.source) == "en";
    const AnswerCapitals answer =
        WriteAnswerCapitals(c.translation, c.sentence, Emphasised(c.sentence, c.emphasis),
                            dictionary, english ? en : es, english ? es : en);
    EXPECT_EQ(answer.text, c.expected) << c.sentence;
    EXPECT_EQ(answer.sound, c.sound) << c.sentence << " -> " << c.translation;
  }
}

// A run of emphasised words comes back as a phrase: the words that one of
// its word's translations of several words adds beside the word placed
// ("do" of "no": "do not") are written in capitals with it; a word
// emphasised alone, or a phrase whose words do not stand together, places
// its word alone.
TEST(WriteAnswerCapitalsTest, ARunComesBackAsAPhraseInCapitals) {
  const WordTranslations dictionary = Dictionary({
      {"no", {"not", "no"}},
      {"abra", {"open"}},
      {"borre", {"delete"}},
      {"not", {"no"}},
      {"delete", {"eliminar", "borrar"}},
  });
  const WordTranslations phrases = Dictionary({
      {"no", {"does not", "do not", "did not"}},
      {"not", {"no es"}},
  });
  const icu::Locale en("en");
  const icu::Locale es("es");
  const struct {
    const char* source;
    const char* sentence;
    std::set<std::string> emphasis;
    const char* translation;
    const char* expected;
  } kCases[] = {
      {"es", "NO ABRA la puerta ahora.", {"no", "abra"}, "Do not open the door now.",
       "DO NOT OPEN the door now."},
      {"es", "Por favor, NO BORRE este archivo.", {"no", "borre"},
       "Please, do not delete this file.", "Please, DO NOT DELETE this file."},
      // Emphasised alone: its own word only.
      {"es", "NO abra la puerta.", {"no"}, "Do not open the door.", "Do NOT open the door."},
      // The phrase's words apart.
      {"es", "NO ABRA la puerta.", {"no", "abra"}, "Not open the door, do.",
       "NOT OPEN the door, do."},
      // A run whose answer holds no phrase of its words.
      {"en", "DO NOT DELETE this file.", {"do", "not", "delete"}, "No eliminar este archivo.",
       "NO ELIMINAR este archivo."},
  };
  for (const auto& c : kCases) {
    const bool english = std::string(c.source) == "en";
    const AnswerCapitals answer =
        WriteAnswerCapitals(c.translation, c.sentence, Emphasised(c.sentence, c.emphasis),
                            dictionary, english ? en : es, english ? es : en, phrases);
    EXPECT_EQ(answer.text, c.expected) << c.sentence;
    EXPECT_TRUE(answer.sound) << c.sentence << " -> " << c.translation;
  }
  // A run's rarer word needs a translation of its own; one of the
  // language's commonest words may come back inside another's ("DO NOT":
  // "NO").
  std::vector<EmphasisedWord> warning = Emphasised("NO BORRE este archivo.", {"no", "borre"});
  ASSERT_EQ(warning.size(), 2u);
  warning[1].may_join = false;
  EXPECT_FALSE(WriteAnswerCapitals("Not book this file.", "NO BORRE este archivo.", warning,
                                   dictionary, es, en, phrases)
                   .sound);
  EXPECT_TRUE(WriteAnswerCapitals("Do not delete this file.", "NO BORRE este archivo.", warning,
                                  dictionary, es, en, phrases)
                  .sound);
  const std::vector<EmphasisedWord> do_not = Emphasised("DO NOT remove it.", {"do", "not"});
  EXPECT_TRUE(
      WriteAnswerCapitals("No lo quite.", "DO NOT remove it.", do_not, dictionary, en, es).sound);
}

TEST(WriteAnswerCapitalsTest, ARunOfEmphasisedWordsIsTold) {
  // Only white space between two emphasised words joins them.
  const std::vector<EmphasisedWord> joined = Emphasised("DO NOT remove", {"do", "not"});
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_FALSE(joined[0].follows_emphasis);
  EXPECT_TRUE(joined[1].follows_emphasis);
  const std::vector<EmphasisedWord> apart = Emphasised("MUST go, do NOT wait", {"must", "not"});
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_FALSE(apart[1].follows_emphasis);
}

TEST(LeavesWordUntranslatedTest, FindsTheSentencesEverydayWordsLeftAsTheyStand) {
  // The source language's everyday words that the target language lacks.
  const std::set<std::string> untranslated = {"computer", "close", "memory", "the", "low", "level"};
  const UntranslatedWordTest test = [&](absl::string_view word) {
    std::string lower(word);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return untranslated.count(lower) > 0;
  };
  const icu::Locale en("en");
  const struct {
    std::vector<absl::string_view> pieces;
    const char* translation;
    bool leaves;
  } kCases[] = {
      {{"You MUST restart the computer."}, "DEBE reiniciar la computer.", true},
      {{"Close", "the window now"}, "Close <!-- la ventana ahora", true},
      // As written or with another first letter.
      {{"Linux Memory Types"}, "Tipo de Linux memory", true},
      {{"low-level Git library"}, "low-level Git biblioteca", true},
      {{"You MUST restart the computer."}, "DEBE reiniciar el ordenador.", false},
      // A word of the answer that its sentence does not hold is no matter
      // here; nor a word of a span (not among the pieces).
      {{"Restart now."}, "Restart the computer.", false},
      {{"Open", "now"}, "Abrir computer ahora", false},
      // Numbers and single letters are no words.
      {{"Set x to 10 and the memory to 4"}, "Poner x a 10 y la memoria a 4", false},
      {{}, "computer", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LeavesWordUntranslated(c.pieces, c.translation, en, test), c.leaves)
        << c.translation;
  }
}

TEST(RepeatsPhraseTest, FindsLoopsAndKeepsRepetitionsTheSentenceHas) {
  const icu::Locale en("en");
  const icu::Locale es("es");
  const struct {
    const char* sentence;
    const char* translation;
    bool repeats;
  } kCases[] = {
      // Loops: a phrase written again, a word right after itself.
      {"Installing debian on a raspberry pi", "Instalando una raspberry en una raspberry", true},
      {"Installing debian on a raspberry pi", "INSTALANDO UNA RASPBERRY EN UNA RASPBERRY", true},
      {"Open the file.", "Abrir el archivo archivo.", true},
      {"Save the file and the folder.", "Guardar el archivo y el archivo y el archivo.", true},
      // A sentence that repeats a short word only ("de").
      {"El sistema de ficheros ya es de 64 bits.", "The file file is already of 64 bits.", true},
      // Sound answers: short words repeat ("de la"), and a sentence that
      // repeats a word may have its answer repeat a phrase with it.
      {"Installing debian on a raspberry pi", "Instalando Debian en una Raspberry Pi", false},
      {"The configuration of the network card", "La configuración de la tarjeta de la red",
       false},
      {"Open the file and save the file.", "Abrir el archivo y guardar el archivo.", false},
      {"Use it for reading and for writing.", "Usarlo para leer y para escribir.", false},
      {"Copy 1 2 3 1 2 3", "Copiar 1 2 3 1 2 3", false},
      {"", "", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RepeatsPhrase(c.sentence, c.translation, en, es), c.repeats)
        << c.sentence << " -> " << c.translation;
  }
}

TEST(MakesUpWordTest, FindsWordsWithCapitalsThatNeitherTheSentenceNorTheLanguageHolds) {
  const std::set<std::string> spanish = {"extensiones", "de", "para", "desarrolladores",
                                         "web", "herramientas", "instalar", "muy", "esto"};
  const std::set<std::string> english = {"tools", "for", "python"};
  const auto knows = [](const std::set<std::string>& words) -> KnownWordTest {
    return [&words](absl::string_view lower) { return words.count(std::string(lower)) > 0; };
  };
  const icu::Locale es("es");
  const icu::Locale en("en");
  const struct {
    const char* sentence;
    const char* translation;
    bool english_target;
    bool makes_up;
  } kCases[] = {
      // A name damaged, or made up of two words.
      {"Firefox Extensions for Web Developers", "Extensiones de Firefoxtens para Web Des", false,
       true},
      {"Herramientas de Python para Django", "Python Herthon for Django", true, true},
      // The sentence's names, in any case; the language's words with a
      // capital, first or all.
      {"Firefox Extensions for Web Developers",
       "Extensiones de Firefox para Desarrolladores Web", false, false},
      {"Herramientas de Python para Django", "Python Tools for Django", true, false},
      {"INSTALL FIREFOX", "Instalar Firefox", false, false},
      {"This is VERY important.", "Esto es MUY importante.", false, false},
      // Words in small letters, with digits, or of one letter are no matter
      // here (other checks look at them).
      {"Open the file", "abrirlo fichro X11 Y", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MakesUpWord(c.sentence, c.translation, c.english_target ? en : es,
                          knows(c.english_target ? english : spanish)),
              c.makes_up)
        << c.sentence << " -> " << c.translation;
  }
}

TEST(BreaksMarksTest, FindsMarksAddedDroppedOrMovedAgainstOtherText) {
  const struct {
    const char* sentence;
    const char* translation;
    bool breaks;
  } kCases[] = {
      {"Do *not* remove it.", "*No* lo quite.", false},
      {"Do *not* remove it.", "*No* lo quite *.", true},
      {"Do *not* remove it.", "No lo quite.", true},
      {"Use snake_case names.", "Usar nombres snake case.", true},
      // The marks moved over a longer stretch, or around nothing.
      {"Tripwire no *longer* emails reports", "Tripwire *lon un informe de correo*", true},
      {"Do *not* remove it.", "No lo ** quite.", true},
      {"The *database* application", "La aplicación de *base de datos*", false},
      {"**Warning:** do _not_ unplug it", "**Aviso:** no lo _desenchufe_", false},
      {"**Warning:** do _not_ unplug it", "**Aviso:** no _lo desenchufe ahora mismo_", true},
      {"Run `ls` now.", "Ejecutar `ls` ahora.", false},
      // An unclosed comment's start with words on both sides, as written.
      {"Close <!-- the window now", "Cerrar <!-- la ventana ahora", false},
      // A word beside it lost, or the mark moved to another end.
      {"Close <!-- the window now", "<!-- la ventana ahora", true},
      {"Close <!-- the window now", "Cerrar la ventana ahora <!--", true},
      // Moved against punctuation, or punctuation put beside it.
      {"Close <!-- the window now", "Cerrar <!--, la ventana ahora", true},
      {"Close <!-- the window now", "Cerrar. <!-- la ventana ahora", true},
      {"Note: <!-- see below", "Nota: <!-- ver abajo", false},
      {"Note: <!-- see below", "Nota <!-- ver abajo", true},
      // Two marks keep their order; a whole comment is a span as any other.
      {"a --> b <!-- c", "x <!-- y --> z", true},
      {"a --> b <!-- c", "x --> y <!-- z", false},
      {"Save it <!-- note --> now.", "Guardarlo <!-- note --> ahora.", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BreaksMarks(c.sentence, c.translation), c.breaks)
        << c.sentence << " -> " << c.translation;
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

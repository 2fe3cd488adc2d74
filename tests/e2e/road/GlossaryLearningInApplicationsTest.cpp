// A word the developer glossary wrote, fixed by hand in a real editor and a browser field: the
// user says «обнови кубер», the glossary writes «Обнови Kubernetes.», the user types his own
// «Кубер» over the term on the Russian layout and presses Return; the vocabulary learns
// Кубер ← «Kubernetes», and the next «обнови кубер» comes out «Обнови Кубер.».
#include "road/InApplicationRoad.h"

namespace tovik::e2e {
namespace {

// Keys of the Russian layout on the evdev keymap.
namespace rukey {
constexpr std::uint8_t ka = 27, u = 26, be = 59, ie = 28, er = 43;
}  // namespace rukey

const std::string kSaid = "обнови кубер";
const std::string kGlossaryWrote = "Обнови Kubernetes.";
const std::string kLearned = "Обнови Кубер.";

class GlossaryLearningInApplicationsTest : public InApplicationRoadTest,
                                           public ::testing::WithParamInterface<DesktopApplication::Kind> {
 protected:
  const std::vector<std::int16_t>& voice() const override {
    static const std::vector<std::int16_t> samples = synthesisedSpeech(kSaid);
    return samples;
  }
  const std::filesystem::path& recogniser() const override {
    static const speech::testing::ScriptedModelFolder model(
        speech::testing::scripted(speech::testing::bundleTokenizer().encode(" Обнови кубер.")), "glossary");
    return model.path();
  }
};

TEST_P(GlossaryLearningInApplicationsTest, AFixOfTheGlossarysWordIsWrittenNextTime) {
  // The user writes Russian, with the English layout beside it (where the paste finds its key).
  ASSERT_EQ(std::system("setxkbmap -layout ru,us"), 0);
  DesktopApplication app(GetParam());
  ASSERT_TRUE(ready(app)) << DesktopApplication::name(app.kind()) << " did not come up with its field focused";
  startBackend();
  ASSERT_TRUE(backend->vocabularyStore().includesDefaultGlossary());
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return backend->lastResult() && backend->lastResult()->text == kGlossaryWrote; }))
      << logText();
  ASSERT_TRUE(waitFor([&] { return backend->correctionWatcher().hasBaseline(); })) << logText();
  ASSERT_TRUE(waitFor([&] { return fieldHolds(kGlossaryWrote); })) << field().text;

  // The term deleted and the user's own word typed in its place.
  ASSERT_NO_FATAL_FAILURE(retypeLastWord(10, "Обнови", rukey::ka, "К", {rukey::u, rukey::be, rukey::ie, rukey::er},
                                         kLearned));
  ASSERT_NO_FATAL_FAILURE(expectLearnedAndWrittenNextTime("Кубер", "Kubernetes", kLearned));
}

INSTANTIATE_TEST_SUITE_P(Applications, GlossaryLearningInApplicationsTest,
                         ::testing::Values(DesktopApplication::Kind::gnomeTextEditor,
                                           DesktopApplication::Kind::firefoxTextarea),
                         [](const auto& info) { return DesktopApplication::name(info.param); });

}  // namespace
}  // namespace tovik::e2e

#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/onboarding/HUDPillMirror.h"
#include "app/onboarding/KeyCapArt.h"

namespace tovik::onboarding {

class LoopClock;

// The welcome page's scene, a dictation from start to end on an 8-s loop: the dictation key
// (`setKey`; the fn key until told) goes down,
// the pill shows the voice, the key comes up, the pill shimmers, the sentence is typed into a
// small text window, fades, and the loop starts again with the window empty. The scene is
// centred in the widget (480 × 186, moved down by 8). Hidden from accessibility.
class WelcomeArt final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kPeriod = 8.0, kPillScale = 1.3;

  explicit WelcomeArt(QWidget* parent = nullptr);
  ~WelcomeArt() override;

  // Every moving value of the scene at one loop time (none: the static pose).
  struct Frame {
    double key;        // how far the key is down, 0…1
    double pill;       // the pill's opacity
    HUDPillMirror::Content content;
    int characters;    // how many characters of the sentence are typed
    double textOpacity;
    double caret;      // the caret's opacity
  };
  // `sentenceLength` is the sentence's length in characters (grapheme clusters).
  static Frame frame(std::optional<double> t, int sentenceLength);
  // The 13 bar levels at loop time t, bar 0 leftmost, within 0.25…0.9, travelling right to left.
  static std::array<float, HUDPillMirror::kBarCount> levels(double t);

  // A text counted in characters (grapheme clusters), cut only between them.
  class Sentence {
   public:
    explicit Sentence(const QString& text);
    const QString& text() const { return text_; }
    int length() const { return static_cast<int>(boundaries_.size()) - 1; }
    // The first `characters` characters (clamped to 0…length).
    QString prefix(int characters) const;

   private:
    QString text_;
    std::vector<std::int32_t> boundaries_;  // UTF-16 offsets where characters start, then the length
  };
  // The typed sentence, in the interface language.
  const Sentence& sentence() const { return sentence_; }

  // Where the scene's parts stand in the widget: the key's frame (96 × 102.72), the text
  // window (340 × 112) and the middle of the pill's 48-high frame.
  QRectF keyRect() const;
  QRectF windowRect() const;
  QPointF pillCentre() const;

  const LoopClock& clock() const { return *clock_; }
  // The key the scene presses.
  const KeyCapArt::Face& key() const { return key_; }
  void setKey(KeyCapArt::Face key);

  QSize sizeHint() const override;
  // The scene is drawn whole, never squeezed.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointF sceneOrigin() const;

  LoopClock* clock_;
  Sentence sentence_;
  KeyCapArt::Face key_ = KeyCapArt::Fn{};
};

}  // namespace tovik::onboarding

/*
 * Builds the table of shots once, in a fixed order, and renders it to PNG files. Each shot passes
 * through `before`, then either its own `write` or its view, the frame sizing and the context's
 * saver, and last `after`. What one shot leaves for a later one travels in the CatalogueRun, so
 * shots that share state must run in table order with the same run. A full run splits the table
 * around the first-run block and sends that block through the same entry point that renders it
 * alone.
 */
#include "app/snapshots/SnapshotCatalogue.h"

#include <cmath>

#include "app/model/Localization.h"
#include "app/snapshots/ShotForms.h"
#include <QWidget>

namespace tovik::snapshots {
namespace catalogue {
namespace {

// The first-run block is the half-open range from onboardingBegin to onboardingEnd. Indices are
// kept instead of pointers because `shots` reallocates while the later groups are appended.
struct Table {
  std::vector<Shot> shots;
  std::size_t onboardingBegin = 0, onboardingEnd = 0;
};

// `group` is taken by value, so a temporary list hands over its shots, and their std::function
// members, without a copy.
void append(std::vector<Shot>& shots, std::vector<Shot> group) {
  for (Shot& shot : group) shots.push_back(std::move(shot));
}

Table makeTable() {
  using namespace forms;
  Table table;
  std::vector<Shot>& shots = table.shots;
  append(shots, settingsTabShots());
  // Only `write` is set, so renderShot never calls the empty `view`.
  shots.push_back(Shot{"settings-about-uninstall", std::nullopt, {}, {}, {}, &DebugSnapshots::saveUninstallSheet});
  append(shots, learnedWordShots());
  table.onboardingBegin = shots.size();
  append(shots, onboardingBlock());
  table.onboardingEnd = shots.size();
  append(shots, iconShots());
  append(shots, modelStateShots());
  append(shots, aboutDetailShots());
  append(shots, reportShots());
  append(shots, emptyStateShots());
  append(shots, generalVariantShots());
  append(shots, hudStateShots());
  return table;
}

const Table& table() {
  // Built on the first call and unchanged afterwards, which keeps the references and spans handed
  // out below valid.
  static const Table made = makeTable();
  return made;
}

// Sets the shot's state, renders it through the context's saver and puts back what it says.
void renderShot(CatalogueRun& run, const Shot& shot, const std::filesystem::path& folder, const std::string& suffix) {
  if (shot.before) shot.before(run);
  if (shot.write) {
    shot.write(run.context, folder, suffix);
  } else {
    // The view is destroyed at the end of this branch, before `after` puts the state back.
    std::unique_ptr<QWidget> view = shot.view(run);
    // QSize(584, 2160) with `atLeast` fixes the width at 584 and lets the height grow past 2160;
    // without it the height is fixed too, unless it is 0.
    if (shot.frame) {
      view->setFixedWidth(shot.frame->width());
      if (shot.atLeast) view->setMinimumHeight(shot.frame->height());
      if (!shot.atLeast && shot.frame->height() > 0) view->setFixedHeight(shot.frame->height());
    }
    run.context.save(*view, folder / (shot.name + suffix + ".png"));
  }
  if (shot.after) shot.after(run);
}

void renderShots(CatalogueRun& run, std::span<const Shot> shots, const std::filesystem::path& folder,
                 const std::string& suffix) {
  for (const Shot& shot : shots) renderShot(run, shot, folder, suffix);
}

}  // namespace

const std::vector<Shot>& shots() { return table().shots; }

std::span<const Shot> onboardingShots() {
  const Table& t = table();
  return std::span<const Shot>(t.shots).subspan(t.onboardingBegin, t.onboardingEnd - t.onboardingBegin);
}

std::vector<std::string> shotNames() {
  std::vector<std::string> names;
  for (const Shot& shot : shots()) names.push_back(shot.name);
  return names;
}

std::vector<float> demoLevels() {
  std::vector<float> levels;
  for (int i = 0; i < 48; ++i) {
    const double x = i;
    // For i = 3: |sin 1.8| is about 0.974, the envelope 0.5 × sin 0.51 + 0.5 about 0.744, so the
    // level is 0.974 × 0.7 × 0.744 + 0.3, about 0.807.
    levels.push_back(static_cast<float>(std::abs(std::sin(0.6 * x)) * 0.7 * (0.5 * std::sin(0.17 * x) + 0.5) + 0.3));
  }
  return levels;
}

std::vector<HUDCase> hudCases() {
  return {
      {"recording", DictationState::recording(false), true},
      {"locked", DictationState::recording(true), true},
      {"transcribing", DictationState::transcribing(), false},
      {"cleaning", DictationState::cleaning(), false},
      {"error", DictationState::error(app::tr("Не удалось распознать речь")), false},
      {"cancelled", DictationState::cancelled(), false},
      {"error-long", DictationState::error(app::tr("Включите «Специальные возможности»")), false},
  };
}

}  // namespace catalogue

void DebugSnapshots::renderAll(const ShotContext& context, const std::filesystem::path& folder,
                               const std::string& suffix) {
  const std::vector<Shot>& all = catalogue::shots();
  const std::span<const Shot> block = catalogue::onboardingShots();
  // The block is a span into the same vector, so the pointer difference is its index: a block of 5
  // shots that starts at index 12 gives begin 12 and end 17.
  const std::size_t begin = static_cast<std::size_t>(block.data() - all.data()), end = begin + block.size();
  CatalogueRun run(context);
  catalogue::renderShots(run, std::span<const Shot>(all).first(begin), folder, suffix);
  // The block gets a CatalogueRun of its own, while `run` keeps what the earlier shots left in it
  // for the shots after the block.
  renderOnboarding(context, folder, suffix);
  catalogue::renderShots(run, std::span<const Shot>(all).subspan(end), folder, suffix);
}

void DebugSnapshots::renderOnboarding(const ShotContext& context, const std::filesystem::path& folder,
                                      const std::string& suffix) {
  CatalogueRun run(context);
  catalogue::renderShots(run, catalogue::onboardingShots(), folder, suffix);
}

}  // namespace tovik::snapshots

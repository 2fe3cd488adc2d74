#pragma once

// The shared controls of the windows: cards and what goes in them, buttons, and the small
// state views. Each paints itself from the theme's tokens, fonts, shapes and motion.
#include "app/ui/Badge.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/InkLink.h"
#include "app/ui/ProgressRing.h"
#include "app/ui/SectionLabel.h"
#include "app/ui/SettingRow.h"
#include "app/ui/StatusDot.h"
#include "app/ui/TextLabel.h"

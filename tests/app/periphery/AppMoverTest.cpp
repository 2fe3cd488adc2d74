/*
 * Pins how an executable's path is sorted into installed, disk image or translocated, and that no
 * offer to move is made.
 */
#include <gtest/gtest.h>

#include "app/periphery/AppMover.h"

namespace tovik::app {
namespace {

TEST(AppMoverTest, OnlyAnInstallerImageOrATranslocatedCopyWouldNeedAMove) {
  using AppMover::Location;
  EXPECT_EQ(AppMover::classify("/opt/Tovik/tovik"), Location::installed);
  EXPECT_EQ(AppMover::classify("/home/u/Apps/Tovik-1.4-x86_64.AppImage"), Location::installed);
  EXPECT_EQ(AppMover::classify("/Volumes/Tovik/Tovik.app"), Location::diskImage);
  // Volumes marks a disk image at the root of the path; below another directory, as here, it stays
  // installed.
  EXPECT_EQ(AppMover::classify("/media/Volumes/Tovik"), Location::installed);
  EXPECT_EQ(AppMover::classify("/private/var/folders/x/AppTranslocation/1234/d/Tovik.app"), Location::translocated);
}

TEST(AppMoverTest, NoOfferIsEverMade) { EXPECT_FALSE(AppMover::offerIfNeeded()); }

}  // namespace
}  // namespace tovik::app

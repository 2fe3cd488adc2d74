#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik::settings {

// One open-source component the program is built on or ships: its name, its copyright line
// and the name of its licence, shown verbatim; `libraries` are the sonames' starts of the
// shared libraries it supplies ("libQt6" for every Qt library), so that the build's list of
// linked libraries can be checked against the rows. Identified by name.
struct Acknowledgement {
  std::string name;
  std::string copyright;
  std::string license;
  std::vector<std::string> libraries;

  // Every component, in the order shown.
  static const std::vector<Acknowledgement>& all();
  // The row that supplies the shared library of that soname ("libQt6Core.so.6"), if any.
  static const Acknowledgement* supplying(std::string_view soname);
};

// The licence texts under the rows, each one paragraph that begins with the licence's name:
// the MIT paragraph first, then one for every other licence of the rows (its short standard
// notice).
namespace LicenseParagraphs {
const std::string& mit();
const std::vector<std::string>& others();
}  // namespace LicenseParagraphs

}  // namespace tovik::settings

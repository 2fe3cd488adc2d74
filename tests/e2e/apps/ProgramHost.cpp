// The program with one seam set: the model catalogue names only the speech model installed at
// $TOVIK_HOST_MODEL_FOLDER's copy under the recommended id (a release build takes no switch
// for that). Everything else is the program as shipped.
#include <cstdlib>
#include <filesystem>

#include "app/shell/RunProgram.h"
#include "speech/models/MLXWhisperModelManager.h"
#include "speech/models/ModelFiles.h"

int main(int argc, char** argv) {
  using namespace tovik;
  app::ProgramSeams seams;
  if (const char* folder = std::getenv("TOVIK_HOST_MODEL_FOLDER")) {
    std::vector<MLXWhisperModelFile> files;
    for (const std::string& name : MLXWhisperModelManager::requiredFileNames()) {
      files.emplace_back(name, ModelFiles::fileSize(std::filesystem::path(folder) / name).value_or(0), "");
    }
    seams.modelCatalog = {MLXWhisperModelInfo{ModelCatalog::defaultModelID, "Scripted", 0, "", "local", files}};
  }
  return app::runProgram(argc, argv, std::move(seams));
}

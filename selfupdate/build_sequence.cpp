// The launcher's release sequence, alone in its file so that a test build of the
// launcher can link its own value in place of this one.
#include <cstdint>

#ifndef DL_LAUNCHER_BUILD_SEQUENCE
#define DL_LAUNCHER_BUILD_SEQUENCE 8
#endif

namespace dl::selfupdate {

extern const std::int64_t LauncherBuildSequence;
const std::int64_t LauncherBuildSequence = DL_LAUNCHER_BUILD_SEQUENCE;

}  // namespace dl::selfupdate

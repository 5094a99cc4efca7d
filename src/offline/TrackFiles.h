#pragma once

#include <QString>

namespace tunebox {

// Where a downloaded track lives: "<documents>/<owner_id>_<aid>.mp3". The name is made of two
// integers only, so no reply from the network can steer it out of the folder.
QString trackFilePath(int ownerId, int aid);

} // namespace tunebox

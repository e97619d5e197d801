#ifndef QUILVANE_DRIVER_BACKUP_SUFFIX_H
#define QUILVANE_DRIVER_BACKUP_SUFFIX_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilvane {

// How the old contents of a file that is replaced are kept, in the words of
// GNU's --backup.
enum class BackupControl {
  none,      // "none", "off": no backup
  simple,    // "simple", "never": NAME followed by the simple suffix
  numbered,  // "numbered", "t": NAME.~N~, N one past the highest there is
  existing,  // "existing", "nil": numbered where numbered backups exist, else simple
};

struct BackupRequest {
  BackupControl control = BackupControl::none;
  std::string simpleSuffix;  // never empty, never holding "/"
};

// The control named by `word` or by an unambiguous start of one ("num"), as
// GNU tools take them; none when it names none or more than one.
std::optional<BackupControl> backupControlNamed(std::string_view word);

// The control words, in the order --help lists them.
const std::vector<std::string_view>& backupControlWords();

// The suffix that makes the backup name of the file `fileName` (its last
// component) under `request`, given the names in its folder: empty for no
// backup. Pure: the caller lists the folder, and only for numbered and
// existing, which need it.
std::string backupSuffix(const BackupRequest& request, std::string_view fileName,
                         const std::vector<std::string>& namesInFolder);

}  // namespace quilvane

#endif

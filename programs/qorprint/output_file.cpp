// Output files through a replacing file: nothing is written before the path is known to
// be usable, and the reason for a failed write is named when the user can mend it.
#include "output_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "config/translate.h"
#include "platform/files.h"
#include "platform/replacing_file.h"

namespace korvidan {

namespace {

// The folder of a Linux path, "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool CannotWrite(const std::string& path, int error, std::string& problem) {
    problem = Translate("No es pot escriure el fitxer de sortida ") + ShownPath(path);
    if (error == EACCES || error == EPERM || error == EROFS)
        problem += Translate(": no hi ha perm\xA1s d'escriptura a la carpeta");  // permís
    else if (error == ENOSPC || error == EDQUOT)
        problem += Translate(": el disc \x82s ple");  // és
    return false;
}

}  // namespace

bool WriteOutputFile(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string& problem) {
    const std::string target = MapPath(path);
    if (IsDirectory(path) || target.empty() || target.back() == '/') {
        problem = Translate("El fitxer de sortida \x82s una carpeta: ") + ShownPath(path);  // és
        return false;
    }
    struct stat folder {};
    if (stat(FolderOf(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        problem = Translate("No existeix la carpeta del fitxer de sortida ") + ShownPath(path);
        return false;
    }
    ReplacingFile output(target);
    std::FILE* file = output.Open();
    if (file == nullptr) return CannotWrite(path, errno, problem);
    problem.clear();
    if (!write(file)) return problem.empty() ? CannotWrite(path, errno, problem) : false;
    return output.Commit() || CannotWrite(path, errno, problem);
}

}  // namespace korvidan

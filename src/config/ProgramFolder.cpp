#include "config/ProgramFolder.h"

#include "config/FileIo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace gleaner {

namespace {

const char* const kSamples[] = {"采集配置.txt", "zived.cds"};

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Parent(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, private to the user as the data folders are; false with errno set.
bool MakeFolders(const std::string& path) {
    if (IsFolder(path))
        return true;
    const std::string parent = Parent(path);
    if (parent != path && !MakeFolders(parent))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsFolder(path));
}

// An installed program: bin/ beside share/gleaner. Its folder is not the user's to work in, even for
// root, who may write there.
bool IsInstalled(const ProgramFolderPlace& place) { return !place.sharedData.empty() && IsFolder(place.sharedData); }

} // namespace

ProgramFolder ChooseProgramFolder(const ProgramFolderPlace& place) {
    ProgramFolder chosen;
    if (!place.named.empty()) {
        if (!IsFolder(place.named))
            chosen.error = "no such folder: " + place.named;
        else
            chosen.path = place.named;
        return chosen;
    }
    if (!place.programFolder.empty() && !IsInstalled(place) && ::access(place.programFolder.c_str(), W_OK) == 0) {
        chosen.path = place.programFolder;
        return chosen;
    }

    std::string base;
    if (!place.dataHome.empty() && place.dataHome.front() == '/')
        base = place.dataHome;
    else if (!place.home.empty() && place.home.front() == '/')
        base = JoinPath(place.home, ".local/share");
    else {
        chosen.error = "the program's own folder is not writable and neither XDG_DATA_HOME nor HOME names an "
                       "absolute folder to work in instead; name one with --dir";
        return chosen;
    }
    const std::string folder = JoinPath(base, "gleaner");
    chosen.perUser = true;
    chosen.created = !IsFolder(folder);
    if (!MakeFolders(folder)) {
        chosen.error = "cannot create the program folder " + folder + ": " + std::strerror(errno) +
                       "; name another with --dir";
        return chosen;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        chosen.error = "cannot write in the program folder " + folder + ": " + std::strerror(errno) +
                       "; name another with --dir";
        return chosen;
    }
    // Whatever sample is missing, also after an earlier start that was cut short; two programs starting
    // at once each put a whole copy in place.
    for (const char* name : kSamples) {
        const std::string to = JoinPath(folder, name);
        const std::string from = place.sharedData.empty() ? std::string() : JoinPath(place.sharedData, name);
        if (!from.empty() && IsFile(from) && !IsFile(to) && !CopyWholeFile(from, to)) {
            chosen.error = "cannot copy " + from + " into the program folder " + folder;
            return chosen;
        }
    }
    chosen.path = folder;
    return chosen;
}

ProgramFolderPlace ProgramFolderPlaceOfProcess(const std::string& named, const std::string& programFolder) {
    ProgramFolderPlace place;
    place.named = named;
    place.programFolder = programFolder;
    if (const char* value = std::getenv("XDG_DATA_HOME"))
        place.dataHome = value;
    if (const char* value = std::getenv("HOME"))
        place.home = value;
    if (!programFolder.empty()) {
        const std::string shared = JoinPath(programFolder, "../share/gleaner");
        if (IsFolder(shared))
            place.sharedData = shared;
    }
    return place;
}

} // namespace gleaner

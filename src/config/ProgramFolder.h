#pragma once
// Which folder the program works in: its rules file, its recognition file, the folders a run
// creates. A portable copy or a build folder works beside itself; an installed program, whose own
// folder is not the user's to write, works in the user's data folder. Paths are UTF-8.

#include <string>

namespace gleaner {

/// What the choice depends on, read from the process by ProgramFolderPlaceOfProcess.
struct ProgramFolderPlace {
    std::string named;         // --dir; empty when not given
    std::string programFolder; // the folder the executable is in
    std::string dataHome;      // $XDG_DATA_HOME as set (may be empty or relative: then ignored)
    std::string home;          // $HOME
    std::string sharedData;    // the installed samples ("采集配置.txt", "zived.cds"); empty when none
};

struct ProgramFolder {
    std::string path;     // the folder to work in; empty when none could be had
    bool perUser = false; // the user's data folder (the program is installed)
    bool created = false; // the user's data folder was made now: the first start
    std::string error;    // why no folder could be had (one line)
};

/// The folder named with --dir when given (it must exist). Else the program's own folder when it is
/// writable and not an installed one (bin/ beside share/gleaner). Else $XDG_DATA_HOME/gleaner, or
/// $HOME/.local/share/gleaner when XDG_DATA_HOME is unset, empty or relative: created when missing,
/// and given whichever of the samples it lacks.
ProgramFolder ChooseProgramFolder(const ProgramFolderPlace& place);

/// The place of this process: `named` and `programFolder` as given, the rest from the environment,
/// sharedData = programFolder/../share/gleaner when that exists.
ProgramFolderPlace ProgramFolderPlaceOfProcess(const std::string& named, const std::string& programFolder);

} // namespace gleaner

/*
 * Finds the browser module file and loads it with dlopen. The module is accepted only when its
 * entry symbol, interface number, build text and run pointer all pass; each failure comes back as
 * one line in LoadedBrowserModule::error, followed by the install hint. RunWithBrowserModule then
 * passes the caller's std::function through the C interface as a void* context, which CallWork
 * turns back into the function.
 */
#include "browser/BrowserModuleLoader.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace gleaner {

namespace {

// What a machine without the module, or without what it links, has to install.
const char* const kInstallHint =
    "the module comes with the package gleaner and needs the Debian package libqt6webenginewidgets6";

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string Refused(const std::string& path, const std::string& why) {
    return "the browser module " + path + " cannot be used (" + why + "); " + kInstallHint;
}

// The context is the address of RunWithBrowserModule's work parameter, which lives until
// module->run returns.
int CallWork(void* context, BrowserPane* pane) {
    return (*static_cast<std::function<int(BrowserPane&)>*>(context))(*pane);
}

} // namespace

std::vector<std::string> BrowserModuleCandidates(const std::string& programFolder) {
    // An empty GLEANER_BROWSER_MODULE counts as unset. A set value replaces both default places.
    if (const char* named = std::getenv("GLEANER_BROWSER_MODULE"); named && *named)
        return {named};
    // An empty program folder means the current directory.
    const std::string folder = programFolder.empty() ? "." : programFolder;
    return {folder + "/" GLEANER_BROWSER_MODULE_FILE, folder + "/../lib/gleaner/" GLEANER_BROWSER_MODULE_FILE};
}

LoadedBrowserModule LoadBrowserModule(const std::vector<std::string>& candidates) {
    LoadedBrowserModule loaded;
    if (candidates.empty()) {
        loaded.error =
            std::string("no place to look for the browser module " GLEANER_BROWSER_MODULE_FILE "; ") + kInstallHint;
        return loaded;
    }
    // When no candidate exists, path stays the last one, so loaded.path still names a file on the
    // error path.
    std::string path = candidates.back();
    for (const std::string& candidate : candidates) {
        if (Exists(candidate)) {
            path = candidate;
            break;
        }
    }
    loaded.path = path;
    if (!Exists(path)) {
        std::string tried;
        for (const std::string& candidate : candidates)
            tried += (tried.empty() ? "" : ", ") + candidate;
        loaded.error = "this run needs the browser module " GLEANER_BROWSER_MODULE_FILE ", which is not there (looked "
                       "for " +
                       tried + "); " + kInstallHint;
        return loaded;
    }
    // Never closed: Qt and Chromium do not survive being unloaded.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror gives the loader's own reason, such as a shared library it could not find.
        const char* why = ::dlerror();
        loaded.error = Refused(path, why ? why : "it does not load");
        return loaded;
    }
    auto entry = reinterpret_cast<GleanerBrowserEntry>(::dlsym(handle, GLEANER_BROWSER_ENTRY));
    if (!entry) {
        loaded.error = Refused(path, "it has no entry point " GLEANER_BROWSER_ENTRY);
        return loaded;
    }
    const GleanerBrowserModule* module = entry();
    // A null module is reported as interface 0.
    if (!module || module->interfaceVersion != GLEANER_BROWSER_INTERFACE) {
        loaded.error = Refused(path, "it speaks interface " + std::to_string(module ? module->interfaceVersion : 0) +
                                         ", this program " + std::to_string(GLEANER_BROWSER_INTERFACE));
        return loaded;
    }
    // The build text has to equal this program's GLEANER_VERSION_TEXT exactly.
    if (!module->build || std::strcmp(module->build, GLEANER_VERSION_TEXT) != 0 || !module->run) {
        loaded.error = Refused(path, std::string("it comes from gleaner ") + (module->build ? module->build : "?") +
                                         ", this program from " GLEANER_VERSION_TEXT);
        return loaded;
    }
    loaded.module = module;
    return loaded;
}

int RunWithBrowserModule(const LoadedBrowserModule& loaded, int argc, char** argv, CookieStore& cookies,
                         std::function<int(BrowserPane&)> work) {
    // An unloaded module gives 2, the same status as a browser that cannot start.
    if (!loaded)
        return 2;
    const GleanerBrowserRun run{argc, argv, &cookies, &CallWork, &work};
    return loaded.module->run(&run);
}

} // namespace gleaner

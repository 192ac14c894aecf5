#pragma once
// The host's side of the browser module: finds libgleaner-browser.so, checks it came from this build,
// and runs work beside its hidden browser. Links no Qt.

#include "browser/BrowserModule.h"

#include <functional>
#include <string>
#include <vector>

namespace gleaner {

struct LoadedBrowserModule {
    const GleanerBrowserModule* module = nullptr;
    std::string path;  // the file it came from
    std::string error; // why no module could be used (one line); empty when loaded
    explicit operator bool() const { return module != nullptr; }
};

/// Where the module is looked for, in order: the file $GLEANER_BROWSER_MODULE names, alone, when it is
/// set and not empty; else beside the program (a build or portable folder), then in ../lib/gleaner
/// (an installed program).
std::vector<std::string> BrowserModuleCandidates(const std::string& programFolder);

/// Loads the first candidate that exists (the last one's error when none does) and checks its
/// interface number and build. The module stays loaded for the life of the process.
LoadedBrowserModule LoadBrowserModule(const std::vector<std::string>& candidates);

/// Runs work(pane) on a worker thread while the calling thread serves the module's hidden browser;
/// returns work's status, or 2 when the browser cannot start. The calling thread must have no Qt
/// application: call from main.
int RunWithBrowserModule(const LoadedBrowserModule& loaded, int argc, char** argv, CookieStore& cookies,
                         std::function<int(BrowserPane&)> work);

} // namespace gleaner

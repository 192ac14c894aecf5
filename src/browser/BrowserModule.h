#pragma once
// The browser module's C entry point: libgleaner-browser.so holds the WebEngine side, so gleaner-cli
// links no Qt and loads it only for a run that needs the browser. Both sides come from one build:
// the host checks the interface number and the build's version text before it uses anything else.

namespace gleaner {
class BrowserPane;
class CookieStore;
} // namespace gleaner

extern "C" {

/// Raise whenever GleanerBrowserModule, GleanerBrowserRun or a type they point to changes.
#define GLEANER_BROWSER_INTERFACE 3
/// The module's file name and the name of its one exported symbol.
#define GLEANER_BROWSER_MODULE_FILE "libgleaner-browser.so"
#define GLEANER_BROWSER_ENTRY "gleaner_browser_module"

/// One run of the host's work beside the hidden browser.
struct GleanerBrowserRun {
    int argc;
    char** argv;
    /// The host's cookie store: the browser's cookies follow it both ways.
    gleaner::CookieStore* cookies;
    /// Called on a worker thread while the calling thread serves the browser; its result is returned.
    int (*work)(void* context, gleaner::BrowserPane* pane);
    void* context;
};

struct GleanerBrowserModule {
    int interfaceVersion; // first, so that any module's number can be read
    const char* build;    // the version text of the build it came from
    /// Starts the browser on the calling thread (which must have no Qt application yet), runs the work,
    /// and returns its status; 2 with a message on stderr when the browser cannot start.
    int (*run)(const GleanerBrowserRun* run);
};

typedef const GleanerBrowserModule* (*GleanerBrowserEntry)(void);

} // extern "C"

#pragma once
// RegexObject: applies one regular expression to a whole page and keeps the match set.
// PCRE2 in UTF mode with ECMAScript-like options; texts in and out are code-page bytes.
// The engine sees characters (the subject goes to UTF-8), but every match and group comes back as
// the exact bytes of the subject. Each object belongs to one thread; copies share the compiled
// pattern and the match set, which are never changed after FindAll made them.

#include "text/Text.h"

#include <memory>

namespace gleaner {

class RegexObject {
public:
    RegexObject();
    virtual ~RegexObject();
    RegexObject(const RegexObject& other); // shares engine and match set, copies the subject
    RegexObject& operator=(const RegexObject& other);

    /// Compiles the pattern (or takes it as compiled by a recent FindAll of this thread with the same
    /// options) and finds every match (global) of pattern in subject. Options:
    /// ignore case unless caseSensitive; multiLine and global default on; quoteMarker turns each
    /// "#引号" into a double quote. True when a match set was obtained (also with 0 matches),
    /// including when the engine gave up part-way (a match, depth or heap limit, the JIT stack):
    /// the set then holds the matches found before that point and GaveUp() is true. False when
    /// the pattern does not compile or no search could start; ErrorText() says why.
    virtual bool FindAll(const Text& pattern, const Text& subject, bool caseSensitive = false, bool multiLine = true,
                         bool global = true, bool quoteMarker = false);
    virtual void Noop();
    virtual Text GetPattern() const;
    virtual Text ReplaceMatches(const Text& replacement) const;
    virtual int MatchCount() const;
    /// Whole text of match n (1-based); empty when out of range.
    virtual Text GetMatch(int n) const;
    /// Capture group m (1-based) of match n; empty when out of range or the group did not take part.
    virtual Text GetSubMatch(int n, int m) const;
    /// Number of capture groups of the first match; 0 when there is no match.
    virtual int SubMatchCount() const;

    /// Why the last FindAll gave no match set ("missing closing parenthesis at character 3") or
    /// only part of one ("match limit exceeded"); empty after a complete search or before the first.
    Text ErrorText() const;
    /// True when the last FindAll's match set is partial: the engine gave up before the end of
    /// the subject, and MatchCount() matches were found before it did.
    bool GaveUp() const;

    /// Whether pattern compiles, with the options FindAll uses. When it does not: message is the
    /// engine's own ("missing closing parenthesis") and position the 1-based character of pattern,
    /// as written (a "#引号" with quoteMarker counting as its three characters), where it stopped.
    /// Both are cleared (empty, 0) when it compiles.
    static bool Compiles(const Text& pattern, Text& message, int& position, bool quoteMarker = false);

    struct Engine;   // compiled pattern
    struct MatchSet; // offsets of every match and group into the subject
private:
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<const MatchSet> matches_;
    Text subject_;
};

} // namespace gleaner

#pragma once
// Host names as requests carry them: a name with characters outside ASCII ("中文.中国") goes out in
// its ASCII form ("xn--fiq228c.xn--fiqs8s"), as browsers send it.

#include <string>
#include <string_view>

namespace gleaner {

/// The ASCII form of a host name given in UTF-8, lower-cased (UTS #46, non-transitional, as
/// browsers map it). An ASCII name comes back lower-cased; empty when the name is not valid.
std::string AsciiHostName(std::string_view utf8Host);

} // namespace gleaner

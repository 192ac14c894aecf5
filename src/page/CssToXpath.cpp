// A CSS selector group: tokens, then one simple selector after another, each translated to an XPath
// step as it is read (cssselect's translator, one small function per selector part).

#include "page/CssToXpath.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace gleaner {
namespace {

// ---- tokens ----

struct Token {
    // Defaults to End so a default-built Token is already the sentinel kind; Run appends exactly
    // one End after the last real token.
    enum class Type { Ident, Hash, String, Number, Space, Delim, End } type = Type::End;
    std::string value;
    std::size_t position = 0; // 1-based character of the selector

    // True only for a one-byte Delim, so an Ident or String whose text is that character never
    // matches.
    bool Is(char c) const { return type == Type::Delim && value.size() == 1 && value[0] == c; }
};

// Every byte of 0x80 and above counts as a name byte, so each byte of a multi-byte UTF-8
// character, lead or continuation, passes and non-ASCII identifiers are read whole.
bool IsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// Returns -1 for a non-hex byte; ReadEscape stops its digit loop on that.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Zero, values past 0x10FFFF and surrogates all become U+FFFD. Example: the escape \4E2D gives
// 0x4E2D, written as the three bytes E4 B8 AD.
void AppendCodePoint(std::uint32_t cp, std::string& out) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

class Tokenizer {
public:
    explicit Tokenizer(std::string_view css) : css_(css) {}

    // Fails only on an unterminated quoted string. Comments produce no token, and a run of white
    // space becomes one Space token. The End token is always appended, even on empty input;
    // Translator::Peek depends on it being last.
    bool Run(std::vector<Token>& tokens, std::string& problem) {
        while (pos_ < css_.size()) {
            Token t;
            t.position = Character(pos_);
            const char c = css_[pos_];
            if (IsCssSpace(c)) {
                while (pos_ < css_.size() && IsCssSpace(css_[pos_]))
                    ++pos_;
                t.type = Token::Type::Space;
            } else if (css_.substr(pos_, 2) == "/*") {
                const std::size_t end = css_.find("*/", pos_ + 2);
                // An unclosed comment swallows the rest of the selector.
                pos_ = end == std::string_view::npos ? css_.size() : end + 2;
                continue;
            } else if (StartsIdent(pos_)) {
                t.type = Token::Type::Ident;
                ReadName(t.value);
            } else if (c == '#' && pos_ + 1 < css_.size() && (IsNameChar(css_[pos_ + 1]) || css_[pos_ + 1] == '\\')) {
                ++pos_;
                t.type = Token::Type::Hash;
                ReadName(t.value);
            } else if (c == '"' || c == '\'') {
                t.type = Token::Type::String;
                if (!ReadString(c, t.value)) {
                    problem = Where(t.position) + "引号没有结束";
                    return false;
                }
            } else if (std::size_t n = NumberLength(pos_); n > 0) {
                t.type = Token::Type::Number;
                t.value = css_.substr(pos_, n);
                pos_ += n;
            } else {
                t.type = Token::Type::Delim;
                t.value = std::string(1, c);
                ++pos_;
            }
            tokens.push_back(std::move(t));
        }
        Token end;
        end.position = Character(css_.size());
        tokens.push_back(end);
        return true;
    }

    // Prefix for every error message; Translator::Fail builds its messages with it too, so both
    // report positions the same way.
    static std::string Where(std::size_t position) { return "第" + std::to_string(position) + "个字符："; }

private:
    // 1-based character number of byte i (UTF-8 continuation bytes do not count).
    std::size_t Character(std::size_t i) const {
        std::size_t n = 1;
        for (std::size_t k = 0; k < i && k < css_.size(); ++k)
            if ((static_cast<unsigned char>(css_[k]) & 0xC0) != 0x80)
                ++n;
        return n;
    }

    // A backslash before a line break, or as the very last byte, is not an escape.
    bool IsEscape(std::size_t i) const {
        return i + 1 < css_.size() && css_[i] == '\\' && css_[i + 1] != '\n' && css_[i + 1] != '\r' &&
               css_[i + 1] != '\f';
    }

    // At most one leading hyphen is allowed, so "--x" is not an identifier and its first '-'
    // becomes a Delim.
    bool StartsIdent(std::size_t i) const {
        if (i < css_.size() && css_[i] == '-')
            ++i;
        return i < css_.size() && (IsNameStart(css_[i]) || IsEscape(i));
    }

    // Precondition: pos_ is at a backslash with at least one byte after it; both callers check
    // this. At most six hex digits are read, and one white-space byte after them is consumed as
    // the terminator. Example: "\31 23" reads as "123".
    void ReadEscape(std::string& out) {
        ++pos_; // the backslash
        std::uint32_t cp = 0;
        int digits = 0;
        while (digits < 6 && pos_ < css_.size() && HexValue(css_[pos_]) >= 0) {
            cp = cp * 16 + HexValue(css_[pos_++]);
            ++digits;
        }
        if (digits > 0) {
            AppendCodePoint(cp, out);
            if (pos_ < css_.size() && IsCssSpace(css_[pos_]))
                ++pos_;
            return;
        }
        // Any other escaped byte is taken literally, e.g. "\." gives "."; the remaining bytes of
        // an escaped multi-byte character are copied by the caller's loop.
        out.push_back(css_[pos_++]);
    }

    // Stops at the first byte that is neither a name byte nor an escape, without consuming it.
    void ReadName(std::string& out) {
        while (pos_ < css_.size()) {
            if (IsEscape(pos_))
                ReadEscape(out);
            else if (IsNameChar(css_[pos_]))
                out.push_back(css_[pos_++]);
            else
                break;
        }
    }

    // Starts on the opening quote. A backslash before a newline is a line continuation and is
    // dropped. A newline without a backslash stays in the value. Returns false when input ends
    // before the matching quote.
    bool ReadString(char quote, std::string& out) {
        ++pos_;
        while (pos_ < css_.size()) {
            const char c = css_[pos_];
            if (c == quote) {
                ++pos_;
                return true;
            }
            if (c == '\\' && pos_ + 1 < css_.size() && css_[pos_ + 1] == '\n') {
                pos_ += 2;
            } else if (c == '\\' && pos_ + 1 < css_.size()) {
                ReadEscape(out);
            } else {
                out.push_back(c);
                ++pos_;
            }
        }
        return false;
    }

    // Optional sign, then digits, then an optional fraction, which needs a digit after the dot.
    // The result is 0 unless there is at least one digit after the sign, so ".5" has length 2.
    // There is no exponent, so "1e3" splits into Number "1" and Ident "e3".
    std::size_t NumberLength(std::size_t i) const {
        std::size_t k = i;
        if (k < css_.size() && (css_[k] == '+' || css_[k] == '-'))
            ++k;
        const std::size_t digitsFrom = k;
        while (k < css_.size() && IsDigit(css_[k]))
            ++k;
        if (k + 1 < css_.size() && css_[k] == '.' && IsDigit(css_[k + 1])) {
            ++k;
            while (k < css_.size() && IsDigit(css_[k]))
                ++k;
        }
        return k > digitsFrom ? k - i : 0;
    }

    std::string_view css_;
    std::size_t pos_ = 0;
};

// ---- XPath expressions as cssselect builds them ----

bool IsSafeName(std::string_view name) {
    if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z') || name[0] == '_'))
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == '.' || c == '-'))
            return false;
    return true;
}

// Only ASCII letters are folded; bytes from 0x80 up are left as they are.
std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c | 0x20);
    return s;
}

// An XPath 1.0 literal cannot escape a quote, so text holding both kinds is split into concat().
// Example: a'b"c becomes concat('a',"'",'b"c'). Empty text gives ''.
std::string Literal(std::string_view s) {
    if (s.find('\'') == std::string_view::npos)
        return "'" + std::string(s) + "'";
    if (s.find('"') == std::string_view::npos)
        return "\"" + std::string(s) + "\"";
    // Runs of single quotes go in double quotes, the rest in single quotes.
    std::string out = "concat(";
    bool first = true;
    for (std::size_t i = 0; i < s.size();) {
        const bool quotes = s[i] == '\'';
        std::size_t j = i;
        while (j < s.size() && (s[j] == '\'') == quotes)
            ++j;
        if (!first)
            out += ',';
        first = false;
        const char q = quotes ? '"' : '\'';
        out += q;
        out += s.substr(i, j - i);
        out += q;
        i = j;
    }
    return out + ")";
}

// One selector as cssselect's translator holds it: Str() gives path + element + "[condition]".
// textNode and attribute are only applied by Final.
struct Expr {
    std::string path;
    std::string element = "*";
    std::string condition;
    bool textNode = false;
    std::optional<std::string> attribute;

    std::string Str() const {
        std::string s = path + element;
        if (!condition.empty())
            s += "[" + condition + "]";
        return s;
    }
    // With parsel's pseudo-elements.
    std::string Final() const {
        std::string s = Str();
        auto endsWith = [&s](std::string_view tail) {
            return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (textNode) {
            if (s == "*")
                s = "text()";
            else if (endsWith("::*/*"))
                s = s.substr(0, s.size() - 3) + "text()";
            else
                s += "/text()";
        }
        if (attribute) {
            if (endsWith("::*/*"))
                s.resize(s.size() - 2);
            s += "/@" + *attribute;
        }
        return s;
    }
    // Both sides are parenthesised when conditions are combined, so an "or" inside either one
    // keeps its meaning. Example: "@a" then "@b" gives "(@a) and (@b)".
    Expr& AddCondition(const std::string& c, const char* conjunction = "and") {
        if (condition.empty())
            condition = c;
        else
            condition = "(" + condition + ") " + conjunction + " (" + c + ")";
        return *this;
    }
    // Moves the element name into the condition so a later position() counts among all sibling
    // elements, not just those of that name. :not() also uses it so the name can be negated.
    void AddNameTest() {
        if (element == "*")
            return;
        AddCondition("name() = " + Literal(element));
        element = "*";
    }
    // The combiner and the right side's path are appended to the whole left expression. By default
    // the right side's element and condition replace this one's. With innerCondition, the right
    // condition is kept bracketed inside the element and this condition is cleared.
    Expr& Join(const std::string& combiner, const Expr& other, const std::string& closing = {},
               bool innerCondition = false) {
        std::string p = Str() + combiner;
        if (other.path != "*/")
            p += other.path;
        path = p;
        if (!innerCondition) {
            element = other.element + closing;
            condition = other.condition;
        } else {
            element = other.element;
            if (!other.condition.empty())
                element += "[" + other.condition + "]";
            element += closing;
            condition.clear();
        }
        textNode = other.textNode;
        attribute = other.attribute;
        return *this;
    }
};

// ---- the parser, translating as it goes ----

class Translator {
public:
    // Reads tokens through the at_ cursor and keeps only the first error in problem_.
    explicit Translator(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // Each comma-separated selector adds one "descendant-or-self::..." branch to the " | " union
    // and one step list to out.steps. Example: "div p::text" gives the steps
    // descendant-or-self::div, descendant::p and text().
    bool Group(CssXpath& out, std::string& problem) {
        SkipSpace();
        std::string xpath;
        int htmlCount = 0, count = 0;
        for (;;) {
            Expr e;
            std::string pseudo;
            std::optional<std::string> attrArg;
            std::vector<std::string> steps;
            bool bareDescendant = false; // the last step is "descendant::*"
            if (!Selector(e, pseudo, attrArg, steps, bareDescendant))
                break;
            // parsel reads "X *::text" as every text below X, X's own included; so do the steps.
            if ((pseudo == "text" || pseudo == "attr") && bareDescendant)
                steps.back() = "descendant-or-self::*";
            if (pseudo == "text") {
                e.textNode = true;
                steps.push_back("text()");
            } else if (pseudo == "attr") {
                e.attribute = *attrArg;
                // Uses the same name rule as Attrib: "@name" when the name passes IsSafeName,
                // otherwise a name() test on attribute::*.
                steps.push_back(IsSafeName(*attrArg) ? "@" + *attrArg : "attribute::*[name() = " + Literal(*attrArg) + "]");
            } else if (pseudo == "html") {
                ++htmlCount;
            } else if (!pseudo.empty()) {
                Fail(pseudoAt_, "不认识的伪元素 ::" + pseudo);
                break;
            }
            ++count;
            out.steps.push_back(std::move(steps));
            if (!xpath.empty())
                xpath += " | ";
            xpath += "descendant-or-self::" + e.Final();
            if (Peek().Is(',')) {
                Next();
                SkipSpace();
                continue;
            }
            break;
        }
        if (problem_.empty() && Peek().type != Token::Type::End)
            Fail(Peek().position, "多余的 " + Describe(Peek()));
        // Reported at character 1 because it concerns the whole group, not one place.
        if (problem_.empty() && htmlCount > 0 && htmlCount != count)
            Fail(1, "::html 须用于组里的每个选择器");
        // On failure out.xpath is left alone, but out.steps may already hold the steps of the
        // selectors read before the error.
        if (!problem_.empty()) {
            problem = problem_;
            return false;
        }
        out.xpath = std::move(xpath);
        out.innerHtml = htmlCount > 0;
        return true;
    }

private:
    // Clamps to the last token, which is always End, so reading past the end keeps yielding End;
    // Next never moves past it.
    const Token& Peek() const { return tokens_[std::min(at_, tokens_.size() - 1)]; }
    const Token& Next() {
        const Token& t = Peek();
        if (at_ < tokens_.size() - 1)
            ++at_;
        return t;
    }
    void SkipSpace() {
        while (Peek().type == Token::Type::Space)
            Next();
    }
    // Always returns false so callers can write "return Fail(...)"; later errors never overwrite
    // the first.
    bool Fail(std::size_t position, const std::string& what) {
        if (problem_.empty())
            problem_ = Tokenizer::Where(position) + what;
        return false;
    }
    static std::string Describe(const Token& t) {
        switch (t.type) {
        case Token::Type::End:
            return "结尾";
        case Token::Type::Space:
            return "空白";
        case Token::Type::String:
            return "'" + t.value + "'";
        case Token::Type::Hash:
            return "#" + t.value;
        default:
            return "“" + t.value + "”";
        }
    }

    // Parses a simple selector, then repeated combinator + simple selector. result grows into the
    // full cssselect expression, while steps gets one separate XPath step per simple selector.
    // Returns true only when the next token is End or ','.
    bool Selector(Expr& result, std::string& pseudo, std::optional<std::string>& attrArg,
                  std::vector<std::string>& steps, bool& bareDescendant) {
        if (!Simple(result, pseudo, attrArg, false))
            return false;
        steps.push_back("descendant-or-self::" + result.Str());
        for (;;) {
            SkipSpace();
            const Token& peek = Peek();
            if (peek.type == Token::Type::End || peek.Is(','))
                return true;
            // Once a pseudo-element has been read, anything other than End or ',' is an error.
            if (!pseudo.empty())
                return Fail(peek.position, "伪元素 ::" + pseudo + " 须在选择器的最后");
            // White space alone is the descendant combinator; white space around '+', '>' and '~'
            // has already been skipped.
            char combinator = ' ';
            if (peek.Is('+') || peek.Is('>') || peek.Is('~')) {
                combinator = Next().value[0];
                SkipSpace();
            }
            Expr right;
            if (!Simple(right, pseudo, attrArg, false))
                return false;
            bareDescendant = false;
            switch (combinator) {
            case ' ':
                result.Join("/descendant-or-self::*/", right);
                // The conditions of a simple selector never use position(), so this is the same.
                steps.push_back("descendant::" + right.Str());
                bareDescendant = right.Str() == "*";
                break;
            case '>':
                result.Join("/", right);
                steps.push_back(right.Str());
                break;
            // Example: "h1 + p" gives "h1/following-sibling::*[(name() = 'p') and (position() =
            // 1)]". Testing position among all elements picks the immediately next sibling.
            // Writing "following-sibling::p[1]" would instead find the first later p.
            case '+': {
                result.Join("/following-sibling::", right);
                result.AddNameTest();
                result.AddCondition("position() = 1");
                Expr sibling = right;
                sibling.AddNameTest();
                sibling.AddCondition("position() = 1");
                steps.push_back("following-sibling::" + sibling.Str());
                break;
            }
            case '~':
                result.Join("/following-sibling::", right);
                steps.push_back("following-sibling::" + right.Str());
                break;
            }
        }
    }

    // An optional type or '*', then any mix of #id, .class, [attr], :pseudo-class, :function() and
    // ::pseudo-element. It stops at white space, End, ',', a combinator, or ')' inside :not().
    // Fails when no token was consumed.
    bool Simple(Expr& result, std::string& pseudo, std::optional<std::string>& attrArg, bool insideNegation) {
        SkipSpace();
        const std::size_t start = at_;
        const Token& peek = Peek();
        if (peek.type == Token::Type::Ident || peek.Is('*')) {
            const Token& t = Next();
            if (Peek().Is('|'))
                return Fail(Peek().position, "不支持命名空间");
            result = Expr{};
            if (t.type == Token::Type::Ident) {
                result.element = AsciiLower(t.value);
                // Example: "-x" fails IsSafeName and becomes "*[name() = '-x']".
                if (!IsSafeName(result.element))
                    result.AddNameTest();
            }
        } else {
            // No type selector leaves the element as "*".
            result = Expr{};
        }
        for (;;) {
            const Token& p = Peek();
            if (p.type == Token::Type::Space || p.type == Token::Type::End || p.Is(',') || p.Is('+') || p.Is('>') ||
                p.Is('~') || (insideNegation && p.Is(')')))
                break;
            if (!pseudo.empty())
                return Fail(p.position, "伪元素 ::" + pseudo + " 须在选择器的最后");
            if (p.type == Token::Type::Hash) {
                AttribEquals(result, "@id", Next().value);
            } else if (p.Is('.')) {
                Next();
                if (Peek().type != Token::Type::Ident)
                    return Fail(Peek().position, "“.”后应是类名，却是" + Describe(Peek()));
                AttribIncludes(result, "@class", Next().value);
            } else if (p.Is('[')) {
                Next();
                if (!Attrib(result))
                    return false;
            } else if (p.Is(':')) {
                Next();
                // A pseudo-element's name position is kept in pseudoAt_ so Group can report an
                // unknown name after the selector is finished.
                if (Peek().Is(':')) {
                    Next();
                    if (insideNegation)
                        return Fail(Peek().position, ":not() 里不能有伪元素");
                    pseudoAt_ = Peek().position;
                    if (Peek().type != Token::Type::Ident)
                        return Fail(Peek().position, "“::”后应是伪元素名，却是" + Describe(Peek()));
                    pseudo = AsciiLower(Next().value);
                    if (Peek().Is('(')) {
                        Next();
                        std::vector<Token> args;
                        if (!Arguments(args))
                            return false;
                        if (pseudo != "attr")
                            return Fail(pseudoAt_, "不认识的伪元素 ::" + pseudo + "()");
                        if (args.size() != 1 ||
                            (args[0].type != Token::Type::Ident && args[0].type != Token::Type::String))
                            return Fail(pseudoAt_, "::attr() 里应是一个属性名");
                        attrArg = args[0].value;
                    } else if (pseudo == "attr") {
                        return Fail(pseudoAt_, "::attr 后应是 (属性名)");
                    }
                    continue;
                }
                if (Peek().type != Token::Type::Ident)
                    return Fail(Peek().position, "“:”后应是伪类名，却是" + Describe(Peek()));
                const std::size_t at = Peek().position;
                const std::string name = AsciiLower(Next().value);
                if (!Peek().Is('(')) {
                    if (!Pseudo(result, name, at))
                        return false;
                    continue;
                }
                Next();
                SkipSpace();
                if (name == "not") {
                    if (insideNegation)
                        return Fail(at, ":not() 不能套 :not()");
                    Expr sub;
                    std::string subPseudo;
                    std::optional<std::string> subAttr;
                    if (!Simple(sub, subPseudo, subAttr, true))
                        return false;
                    if (!Next().Is(')'))
                        return Fail(Peek().position, ":not( 后缺少 )");
                    sub.AddNameTest();
                    // Example: ":not(p.a)" becomes not((name() = 'p') and (...class test...)).
                    // ":not(*)" has no condition and becomes "0", which matches nothing.
                    result.AddCondition(sub.condition.empty() ? "0" : "not(" + sub.condition + ")");
                    continue;
                }
                std::vector<Token> args;
                if (!Arguments(args) || !Function(result, name, args, at))
                    return false;
            } else {
                return Fail(p.position, "这里应是选择器，却是" + Describe(p));
            }
        }
        if (at_ == start)
            return Fail(Peek().position, "这里应是选择器，却是" + Describe(Peek()));
        return true;
    }

    // Gathers Idents, Strings, Numbers and '+'/'-' Delims up to ')', skipping white space.
    // Example: "2n + 1" yields "2", "n", "+", "1", which Series joins back into "2n+1".
    bool Arguments(std::vector<Token>& args) {
        for (;;) {
            SkipSpace();
            const Token& t = Next();
            if (t.type == Token::Type::Ident || t.type == Token::Type::String || t.type == Token::Type::Number ||
                t.Is('+') || t.Is('-'))
                args.push_back(t);
            else if (t.Is(')'))
                return true;
            else
                return Fail(t.position, "括号里应是参数，却是" + Describe(t));
        }
    }

    // Called after '['. The name is lowercased. A '|' directly followed by '=' is the |= operator;
    // any other '|' is a namespace and is rejected. tokens_[at_ + 1] always exists because End
    // follows the '|'.
    bool Attrib(Expr& result) {
        SkipSpace();
        const Token& nameToken = Next();
        if (nameToken.type != Token::Type::Ident)
            return Fail(nameToken.position, "“[”后应是属性名，却是" + Describe(nameToken));
        if (Peek().Is('|') && !(tokens_[at_ + 1].Is('=')))
            return Fail(Peek().position, "不支持命名空间");
        const std::string name = AsciiLower(nameToken.value);
        const std::string attrib = IsSafeName(name) ? "@" + name : "attribute::*[name() = " + Literal(name) + "]";
        SkipSpace();
        const Token& op = Next();
        std::string oper;
        // A bare [name] only tests that the attribute is present.
        if (op.Is(']')) {
            result.AddCondition(attrib);
            return true;
        }
        if (op.Is('=')) {
            oper = "=";
        } else if ((op.Is('^') || op.Is('$') || op.Is('*') || op.Is('~') || op.Is('|') || op.Is('!')) &&
                   Peek().Is('=')) {
            Next();
            oper = op.value + "=";
        } else {
            return Fail(op.position, "属性后应是运算符或 ]，却是" + Describe(op));
        }
        SkipSpace();
        const Token& value = Next();
        if (value.type != Token::Type::Ident && value.type != Token::Type::String)
            return Fail(value.position, "运算符后应是值，却是" + Describe(value));
        SkipSpace();
        if (!Next().Is(']'))
            return Fail(tokens_[at_ - 1].position, "缺少 ]");
        const std::string& v = value.value;
        if (oper == "=") {
            AttribEquals(result, attrib, v);
        } else if (oper == "~=") {
            AttribIncludes(result, attrib, v);
        } else if (oper == "|=") {
            // Matches the value exactly, or the value followed by '-' as a prefix.
            result.AddCondition(attrib + " and (" + attrib + " = " + Literal(v) + " or starts-with(" + attrib + ", " +
                                Literal(v + "-") + "))");
        } else if (oper == "^=") {
            // An empty value for ^=, $= or *= gives "0", which never matches.
            result.AddCondition(v.empty() ? "0" : attrib + " and starts-with(" + attrib + ", " + Literal(v) + ")");
        } else if (oper == "$=") {
            // XPath's substring is 1-based and counts characters, hence CodePoints rather than
            // bytes. Example: v = "jpg" gives substring(@src, string-length(@src)-2) = 'jpg'; for
            // "a.jpg" that starts at character 3.
            result.AddCondition(v.empty() ? "0"
                                          : attrib + " and substring(" + attrib + ", string-length(" + attrib + ")-" +
                                                std::to_string(static_cast<long>(CodePoints(v)) - 1) +
                                                ") = " + Literal(v));
        } else if (oper == "*=") {
            result.AddCondition(v.empty() ? "0" : attrib + " and contains(" + attrib + ", " + Literal(v) + ")");
        } else { // !=
            // With an empty value the attribute must be present and non-empty; otherwise an absent
            // attribute also matches.
            result.AddCondition(v.empty() ? attrib + " != " + Literal(v)
                                          : "not(" + attrib + ") or " + attrib + " != " + Literal(v));
        }
        return true;
    }

    static std::size_t CodePoints(std::string_view s) {
        std::size_t n = 0;
        for (char c : s)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++n;
        return n;
    }

    static void AttribEquals(Expr& e, const std::string& attrib, const std::string& value) {
        e.AddCondition(attrib + " = " + Literal(value));
    }
    // Pads the normalised value with spaces so only whole words match. Example: class "a b" gives
    // ' a b ', which contains ' b '. An empty value, or one holding white space, gives "0".
    static void AttribIncludes(Expr& e, const std::string& attrib, const std::string& value) {
        const bool word = !value.empty() && value.find_first_of(" \t\r\n\f") == std::string::npos;
        e.AddCondition(word ? attrib + " and contains(concat(' ', normalize-space(" + attrib + "), ' '), " +
                                  Literal(" " + value + " ") + ")"
                            : "0");
    }

    // The -of-type forms use the element name as the sibling node test, so they need one. Hover,
    // focus and the other user-action states never match, and :scope always does.
    bool Pseudo(Expr& e, const std::string& name, std::size_t at) {
        auto ofType = [&](const char* what) {
            if (e.element == "*")
                return Fail(at, std::string("*:") + what + " 不支持，请写出元素名");
            return true;
        };
        if (name == "first-child") {
            e.AddCondition("count(preceding-sibling::*) = 0");
        } else if (name == "last-child") {
            e.AddCondition("count(following-sibling::*) = 0");
        } else if (name == "first-of-type") {
            if (!ofType("first-of-type"))
                return false;
            e.AddCondition("count(preceding-sibling::" + e.element + ") = 0");
        } else if (name == "last-of-type") {
            if (!ofType("last-of-type"))
                return false;
            e.AddCondition("count(following-sibling::" + e.element + ") = 0");
        } else if (name == "only-child") {
            e.AddCondition("count(parent::*/child::*) = 1");
        } else if (name == "only-of-type") {
            if (!ofType("only-of-type"))
                return false;
            e.AddCondition("count(parent::*/child::" + e.element + ") = 1");
        } else if (name == "empty") {
            // No child elements, and string-length() of the context node is zero.
            e.AddCondition("not(*) and not(string-length())");
        } else if (name == "root") {
            e.AddCondition("not(parent::*)");
        } else if (name == "scope") {
            e.AddCondition("1");
        } else if (name == "link") {
            e.AddCondition("@href and (name(.) = 'a' or name(.) = 'link' or name(.) = 'area')");
        } else if (name == "visited" || name == "hover" || name == "active" || name == "focus" || name == "target") {
            e.AddCondition("0");
        } else if (name == "text" || name == "html" || name == "attr") {
            return Fail(at, "伪元素要写两个冒号：::" + name);
        } else {
            return Fail(at, "不认识的伪类 :" + name);
        }
        return true;
    }

    // Handles :contains() and the nth- family. An nth selector matches when the count of earlier
    // siblings (later ones for -last-) equals a·k + b - 1 for some k ≥ 0.
    bool Function(Expr& e, const std::string& name, const std::vector<Token>& args, std::size_t at) {
        if (name == "contains") {
            if (args.size() != 1 || (args[0].type != Token::Type::String && args[0].type != Token::Type::Ident))
                return Fail(at, ":contains() 里应是一段文字");
            e.AddCondition("contains(., " + Literal(args[0].value) + ")");
            return true;
        }
        const bool last = name == "nth-last-child" || name == "nth-last-of-type";
        const bool ofType = name == "nth-of-type" || name == "nth-last-of-type";
        if (!(name == "nth-child" || last || ofType))
            return Fail(at, "不认识的伪类 :" + name + "()");
        if (ofType && e.element == "*")
            return Fail(at, "*:" + name + "() 不支持，请写出元素名");
        long long a = 0, b = 0;
        if (!Series(args, a, b))
            return Fail(at, ":" + name + "() 里应是 an+b、odd 或 even");
        // When a is 1 and b ≤ 1 every element matches, so no condition is added. When a < 0 and b
        // < 1 nothing can match.
        const long long bMin1 = b - 1;
        if (a == 1 && bMin1 <= 0)
            return true;
        if (a < 0 && bMin1 < 0) {
            e.AddCondition("0");
            return true;
        }
        const std::string nodeTest = ofType ? e.element : "*";
        const std::string count =
            std::string(last ? "count(following-sibling::" : "count(preceding-sibling::") + nodeTest + ")";
        if (a == 0) {
            e.AddCondition(count + " = " + std::to_string(bMin1));
            return true;
        }
        std::vector<std::string> parts;
        // Example: 3n+2 gives "(count(preceding-sibling::*) >= 1) and
        // ((count(preceding-sibling::*) +2) mod 3 = 0)", which selects counts 1, 4, 7 and so on.
        if (a > 0) {
            if (bMin1 > 0)
                parts.push_back(count + " >= " + std::to_string(bMin1));
        } else {
            parts.push_back(count + " <= " + std::to_string(bMin1));
        }
        if (a != 1 && a != -1) {
            std::string left = count;
            const long long absA = a < 0 ? -a : a;
            // The non-negative remainder of -(b-1) modulo |a|; C++'s % can be negative, hence the
            // second + absA. A mod by a negative a is fine because only a zero result is tested.
            const long long bNeg = ((-bMin1) % absA + absA) % absA;
            if (bNeg != 0)
                left = "(" + left + " +" + std::to_string(bNeg) + ")";
            parts.push_back(left + " mod " + std::to_string(a) + " = 0");
        }
        std::string condition;
        for (const std::string& p : parts) {
            if (!condition.empty())
                condition += " and ";
            condition += parts.size() > 1 ? "(" + p + ")" : p;
        }
        e.AddCondition(condition);
        return true;
    }

    // Optional sign, then digits only. At most 12 characters keeps the value well inside long
    // long. A bare sign is rejected.
    static bool ParseInt(const std::string& s, long long& v) {
        if (s.empty() || s.size() > 12)
            return false;
        std::size_t i = 0;
        const bool negative = s[0] == '-';
        if (s[0] == '+' || s[0] == '-')
            i = 1;
        if (i == s.size())
            return false;
        v = 0;
        for (; i < s.size(); ++i) {
            if (!IsDigit(s[i]))
                return false;
            v = v * 10 + (s[i] - '0');
        }
        if (negative)
            v = -v;
        return true;
    }

    // String arguments are rejected; the other token texts are joined and lowercased, then split
    // at the first 'n'. Example: "n-1" is a single Ident and gives a = 1, b = -1. "-n+3" gives a =
    // -1, b = 3.
    static bool Series(const std::vector<Token>& args, long long& a, long long& b) {
        std::string s;
        for (const Token& t : args) {
            if (t.type == Token::Type::String)
                return false;
            s += t.value;
        }
        s = AsciiLower(s);
        if (s == "odd") {
            a = 2, b = 1;
            return true;
        }
        if (s == "even") {
            a = 2, b = 0;
            return true;
        }
        if (s == "n") {
            a = 1, b = 0;
            return true;
        }
        const std::size_t n = s.find('n');
        if (n == std::string::npos) {
            a = 0;
            return ParseInt(s, b);
        }
        const std::string as = s.substr(0, n), bs = s.substr(n + 1);
        if (as.empty())
            a = 1;
        else if (as == "-" || as == "+")
            a = as == "-" ? -1 : 1;
        else if (!ParseInt(as, a))
            return false;
        if (bs.empty())
            b = 0;
        else if (!ParseInt(bs, b))
            return false;
        return true;
    }

    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    // Set when a pseudo-element name is read; Group uses it to report an unknown pseudo-element
    // once the selector is complete.
    std::size_t pseudoAt_ = 0;
    std::string problem_;
};

} // namespace

// Tokenizing fails only on an unterminated string, and translation starts only after the whole
// selector has been tokenized.
bool TranslateCss(std::string_view css, CssXpath& out, std::string& problem) {
    std::vector<Token> tokens;
    Tokenizer tokenizer(css);
    if (!tokenizer.Run(tokens, problem))
        return false;
    Translator translator(std::move(tokens));
    return translator.Group(out, problem);
}

} // namespace gleaner

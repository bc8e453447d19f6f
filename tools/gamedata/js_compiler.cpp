// The script compiler: source text to tokens, tokens to a syntax tree, the
// tree to assembly text in the compiled form of script-object games.

#include "tools/gamedata/js_compiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace gamedata {

namespace {

// ---------------------------------------------------------------------------
// Tokens

enum class Tok { End, Number, String, Name, Punct, Regex };

// One lexical unit, holding its own copy of the text, so that tokens outlive the source they were
// read from. The line is the one the token starts on; newlineBefore lets the parser end a
// statement without a semicolon.
struct Token {
    Tok kind = Tok::End;
    std::string text;   // a name, a punctuator, a string's UTF-8 text, a pattern's body
    std::string flags;  // a regular expression's flags
    double number = 0;
    int line = 1;
    bool newlineBefore = false;
};

// Carries a failure from the lexer, parser or generator up to CompileScript or ScriptBlockEnd.
// what() has the line in front of the text, while line and message keep the two apart for callers
// that place the line themselves.
struct CompileError : std::runtime_error {
    CompileError(int at, const std::string& what)
        : std::runtime_error("line " + std::to_string(at) + ": " + what), line(at), message(what) {}
    int line;
    std::string message;
};

// Next takes the first entry that matches, so a longer punctuator has to stand before the ones it
// begins with: were ">" ahead of ">>>=", the latter would be read as four or so tokens instead of
// one.
const char* const kPunctuators[] = {">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=", "&&",
                                    "||",   "++",  "--",  "+=",  "-=",  "*=",  "/=", "%=", "&=", "|=", "^=",
                                    "<<",   ">>",  "{",   "}",   "(",   ")",   "[",  "]",  ";",  ",",  "<",
                                    ">",    "+",   "-",   "*",   "/",   "%",   "&",  "|",  "^",  "!",  "~",
                                    "?",    ":",   "=",   "."};

// Keywords after which a slash starts a regular expression.
const std::set<std::string> kBeforeExpression = {"return", "typeof", "instanceof", "in",   "new", "delete",
                                                 "void",   "throw",  "case",       "do",   "else"};

// Bytes from 0x80 up count as letters, so a name in UTF-8 is taken whole without decoding it. The
// parameter is unsigned because isalpha is undefined for negative values.
bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80; }
bool IsNamePart(unsigned char c) { return IsNameStart(c) || std::isdigit(c); }

// Encodes one code point in one to four bytes: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC. A
// surrogate is not refused but gets three bytes like its neighbours, which ReadString relies on
// for a lone one.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Cuts source text into tokens. It works in two ways: Run collects the whole text for the parser,
// while ScriptBlockEnd calls Next itself and asks for the offset after each token. The text is
// only viewed, so it has to stay alive as long as the lexer does.
class Lexer {
public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    // The list ends with exactly one End token, which the parser's Peek leans on when it looks
    // past the last real token.
    std::vector<Token> Run()
    {
        std::vector<Token> out;
        for (;;) {
            // The token before decides whether a slash divides or opens a regular expression, so
            // it is handed in; at the start there is none.
            Token t = Next(out.empty() ? nullptr : &out.back());
            out.push_back(t);
            if (t.kind == Tok::End) return out;
        }
    }

    // The position just after the token last returned, as a byte offset into the text.
    size_t Offset() const { return m_pos; }

    // Reads one token by its first character, in an order that matters: names, numbers and strings
    // first, then a regular expression, and only then punctuators. At the end of the text it
    // returns a token of kind End, and does so again on each further call.
    Token Next(const Token* previous)
    {
        bool newline = SkipBlanks();
        Token t;
        // Taken after the blanks are skipped and before the token is read, so a string with line
        // continuations keeps the line it begins on.
        t.line = m_line;
        t.newlineBefore = newline;
        if (m_pos >= m_text.size()) return t;
        const unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
        if (IsNameStart(c)) {
            const size_t start = m_pos;
            while (m_pos < m_text.size() && IsNamePart(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
            t.kind = Tok::Name;
            t.text = std::string(m_text.substr(start, m_pos - start));
            return t;
        }
        // A dot counts as a number only with a digit right behind it: .5 is a number, while the
        // dot in a.b falls through to the punctuators.
        if (std::isdigit(c) || (c == '.' && m_pos + 1 < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1])))) {
            ReadNumber(t);
            return t;
        }
        if (c == '"' || c == '\'') {
            ReadString(t);
            return t;
        }
        // Has to come before the punctuator loop, which would otherwise take the slash as a
        // division.
        if (c == '/' && RegexAllowed(previous)) {
            ReadRegex(t);
            return t;
        }
        for (const char* p : kPunctuators) {
            const std::string_view punct(p);
            if (m_text.substr(m_pos, punct.size()) == punct) {
                t.kind = Tok::Punct;
                t.text = std::string(punct);
                m_pos += punct.size();
                return t;
            }
        }
        if (c == '`') throw CompileError(m_line, "a template literal (`...`) is not supported: join strings with +");
        throw CompileError(m_line, std::string("unexpected character '") + static_cast<char>(c) + "'");
    }

private:
    // Skips white space and both kinds of comment, keeping m_line in step, and tells whether a
    // line ended on the way. A line break inside a block comment counts as well, so such a comment
    // can end a statement just as a plain line break does.
    bool SkipBlanks()
    {
        bool newline = false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                newline = true;
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "//") {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "/*") {
                const size_t end = m_text.find("*/", m_pos + 2);
                if (end == std::string_view::npos) throw CompileError(m_line, "comment without its end");
                for (size_t i = m_pos; i < end; ++i)
                    if (m_text[i] == '\n') {
                        ++m_line;
                        newline = true;
                    }
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return newline;
    }

    // Decides from the token before whether a value can start here. After a number, a string, a
    // closing bracket or a name the slash divides, as in a / b; after return or = it opens a
    // pattern, as in return /x/. The names that allow a pattern are those in kBeforeExpression.
    static bool RegexAllowed(const Token* previous)
    {
        if (previous == nullptr) return true;
        switch (previous->kind) {
        case Tok::Number:
        case Tok::String:
        case Tok::Regex: return false;
        case Tok::Name: return kBeforeExpression.count(previous->text) != 0;
        case Tok::Punct: return previous->text != ")" && previous->text != "]" && previous->text != "}" &&
                                previous->text != "++" && previous->text != "--";
        default: return true;
        }
    }

    // Reads a hexadecimal or decimal literal. A leading zero has no special meaning: 010 goes
    // through strtod and gives 10.
    void ReadNumber(Token& t)
    {
        t.kind = Tok::Number;
        const size_t start = m_pos;
        if (m_text[m_pos] == '0' && m_pos + 1 < m_text.size() && (m_text[m_pos + 1] == 'x' || m_text[m_pos + 1] == 'X')) {
            m_pos += 2;
            double v = 0;
            const size_t digits = m_pos;
            while (m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos]))) {
                const char d = m_text[m_pos++];
                v = v * 16 + (std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10));
            }
            if (m_pos == digits) throw CompileError(m_line, "hexadecimal number without digits");
            t.number = v;
        } else {
            while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
            if (m_pos < m_text.size() && m_text[m_pos] == '.') {
                ++m_pos;
                while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
            }
            if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
                // The exponent is taken only when a digit follows it. In 1e+ the position stays at
                // the e, and the check at the end then refuses a name right after a number.
                size_t at = m_pos + 1;
                if (at < m_text.size() && (m_text[at] == '+' || m_text[at] == '-')) ++at;
                if (at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[at]))) {
                    m_pos = at;
                    while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
                }
            }
            t.number = std::strtod(std::string(m_text.substr(start, m_pos - start)).c_str(), nullptr);
        }
        if (m_pos < m_text.size() && IsNameStart(static_cast<unsigned char>(m_text[m_pos])))
            throw CompileError(m_line, "a name right after a number");
    }

    // Reads exactly count hexadecimal digits and moves past them: Hex(2) on 41 gives 0x41. Fewer
    // digits are an error rather than a shorter number.
    uint32_t Hex(size_t count)
    {
        uint32_t v = 0;
        for (size_t i = 0; i < count; ++i) {
            if (m_pos >= m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[m_pos])))
                throw CompileError(m_line, "malformed escape in a string");
            const char d = m_text[m_pos++];
            v = v * 16 + (std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10));
        }
        return v;
    }

    void ReadString(Token& t)
    {
        t.kind = Tok::String;
        const char quote = m_text[m_pos++];
        uint32_t highSurrogate = 0;
        // Writes out a held first half that found no partner. It has to run before anything else
        // is appended, and once after the loop, or the half would be misplaced or lost.
        auto flushSurrogate = [&] {
            if (highSurrogate != 0) AppendUtf8(t.text, highSurrogate);
            highSurrogate = 0;
        };
        for (;;) {
            if (m_pos >= m_text.size() || m_text[m_pos] == '\n') throw CompileError(m_line, "string without its end");
            const char c = m_text[m_pos++];
            if (c == quote) break;
            if (c != '\\') {
                flushSurrogate();
                t.text += c;
                continue;
            }
            if (m_pos >= m_text.size()) throw CompileError(m_line, "string without its end");
            const char e = m_text[m_pos++];
            uint32_t unit = 0;
            switch (e) {
            case 'n': unit = '\n'; break;
            case 't': unit = '\t'; break;
            case 'r': unit = '\r'; break;
            case 'b': unit = '\b'; break;
            case 'f': unit = '\f'; break;
            case 'v': unit = '\v'; break;
            case '0': unit = 0; break;
            case 'x': unit = Hex(2); break;
            case 'u': unit = Hex(4); break;
            case '\n': ++m_line; continue;  // a line continuation
            default: unit = static_cast<unsigned char>(e); break;
            }
            // UTF-16 escapes: a high surrogate followed by a low one make one
            // character; a lone surrogate is written as its own three bytes.
            if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate != 0) {
                // For the escapes D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
                // a single four-byte character.
                AppendUtf8(t.text, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
                highSurrogate = 0;
                continue;
            }
            flushSurrogate();
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                highSurrogate = unit;
                continue;
            }
            // A backslash in front of a multi-byte character meets only its first byte here. That
            // byte is copied raw, since encoding it as a code point would break the sequence whose
            // remaining bytes follow as plain text.
            if (e != 'x' && e != 'u' && e != '0' && unit >= 0x80) {
                t.text += static_cast<char>(unit);  // an escaped byte of a UTF-8 sequence, as written
                continue;
            }
            AppendUtf8(t.text, unit);
        }
        flushSurrogate();
    }

    // Takes the pattern between the slashes as written, escapes included, so that the runtime's
    // RegExp sees them. Next has checked that the slash at the current position opens a pattern.
    // Letters and digits right behind the closing slash become the flags, without being checked.
    void ReadRegex(Token& t)
    {
        t.kind = Tok::Regex;
        ++m_pos;
        bool inClass = false;
        for (;;) {
            if (m_pos >= m_text.size() || m_text[m_pos] == '\n')
                throw CompileError(m_line, "regular expression without its end");
            const char c = m_text[m_pos++];
            if (c == '\\') {
                if (m_pos >= m_text.size()) throw CompileError(m_line, "regular expression without its end");
                // An escaped character is copied together with its backslash, so that \/ does not
                // end the pattern and \[ does not open a class.
                t.text += c;
                t.text += m_text[m_pos++];
                continue;
            }
            if (c == '[') inClass = true;
            if (c == ']') inClass = false;
            // Inside a character class a slash is ordinary: /[/]/ is one pattern whose body is
            // [/].
            if (c == '/' && !inClass) break;
            t.text += c;
        }
        while (m_pos < m_text.size() && IsNamePart(static_cast<unsigned char>(m_text[m_pos]))) t.flags += m_text[m_pos++];
    }

    // A view into the caller's text, which is not copied.
    std::string_view m_text;
    size_t m_pos = 0;
    int m_line = 1;
};

// ---------------------------------------------------------------------------
// The syntax tree

enum class N {
    // expressions
    Number, String, Regex, True, False, Null, This, Name, Array, Object, Function, Member, Index, Call, New,
    // Hole stands for a left-out array element, as between the commas of [1,,2].
    Unary, Update, Binary, Logical, Conditional, Assign, Sequence, Hole,
    // statements
    Var, FunctionDecl, Expression, If, While, DoWhile, For, ForIn, Block, Return, Break, Continue, Throw, Try,
    Switch, Case, Empty
};

struct Node;
using NodeP = std::unique_ptr<Node>;

// A function as written, shared by declarations, expressions and accessors. The generator
// identifies a function by the address of this object, so one literal gives one script however
// often the code around it is generated.
struct FunctionLit {
    std::string name;
    std::vector<std::string> params;
    std::vector<NodeP> body;
    int line = 0;
    bool expression = false;  // a function expression: its name is bound inside it
};

// One entry of an object literal. An accessor is kept apart from its partner here; Object in the
// generator joins a getter and a setter of the same key.
struct Property {
    std::string key;
    int kind = 0;  // 0 a value, 1 a getter, 2 a setter
    NodeP value;
};

// One node of the tree for all kinds, with kids whose meaning goes by position. If holds test,
// then-part and else-part; For holds start, test, update and body; ForIn holds target, object and
// body; Try holds block, handler and finally block; a Call or New holds the callee and then the
// arguments. An optional part that is left out is a null pointer in its place, so the positions of
// the others do not move.
struct Node {
    N kind;
    int line = 0;
    std::string text;  // names, operators, string values, a pattern's body, a catch name
    std::string flags;
    double number = 0;
    bool prefix = false;  // ++/--; a for-in over a declared variable
    std::vector<NodeP> kids;
    std::vector<std::string> names;  // var: the declared names, kids their initialisers (null: none)
    std::vector<Property> props;
    std::shared_ptr<FunctionLit> function;
    int height = 0;  // the levels of the tree from here down (functions' bodies included); 0: not yet known
};

// The height of a tree, kept in its nodes once known, so that the links of
// a long chain each cost one step.
int Height(Node& n)
{
    // A known height is returned at once, which is right only while the node's children no longer
    // change. Ask for it after a node is complete.
    if (n.height > 0) return n.height;
    int below = 0;
    for (NodeP& k : n.kids)
        if (k) below = std::max(below, Height(*k));
    for (Property& p : n.props)
        if (p.value) below = std::max(below, Height(*p.value));
    if (n.function)
        for (NodeP& s : n.function->body) below = std::max(below, Height(*s));
    n.height = below + 1;
    return n.height;
}

NodeP Make(N kind, int line)
{
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->line = line;
    return n;
}

// Words that Identifier refuses as names of variables, functions and parameters. Property names do
// not pass through it, so a.default and {if: 1} are accepted.
const std::set<std::string> kReserved = {
    "break", "case",   "catch", "continue", "default", "delete", "do",    "else",   "finally", "for",  "function",
    "if",    "in",     "instanceof", "new", "return",  "switch", "this",  "throw",  "try",     "typeof", "var",
    "void",  "while",  "with",  "null",     "true",    "false",  "let",   "const",  "class",   "debugger"};

// A recursive-descent parser: each method reads one construct from the current token on, leaves
// m_pos just behind it and returns its node. Errors are thrown as CompileError and there is no
// recovery, so the first one ends the parse. Nesting is bounded by two means, Level for recursion
// and Linked for chains built in a loop.
class Parser {
public:
    // The list must not be empty and has to end in an End token, because Peek and Take stay on the
    // last token once the others are used up.
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    std::vector<NodeP> Program()
    {
        std::vector<NodeP> out;
        while (Peek().kind != Tok::End) out.push_back(Statement());
        return out;
    }

private:
    // Looking beyond the end gives the End token again, so callers may look ahead without checking
    // how much is left. The reference points into m_tokens, which does not change during the
    // parse.
    const Token& Peek(size_t ahead = 0) const
    {
        const size_t at = std::min(m_pos + ahead, m_tokens.size() - 1);
        return m_tokens[at];
    }
    // Returns a copy and moves on. At the end the position may grow past the list, and the clamp
    // keeps giving End.
    Token Take() { return m_tokens[std::min(m_pos++, m_tokens.size() - 1)]; }
    // The kind is compared along with the text, so a string literal that holds "(" is not mistaken
    // for the punctuator.
    bool Is(const char* punct, size_t ahead = 0) const
    {
        const Token& t = Peek(ahead);
        return t.kind == Tok::Punct && t.text == punct;
    }
    bool IsWord(const char* word) const { return Peek().kind == Tok::Name && Peek().text == word; }
    bool Accept(const char* punct)
    {
        if (!Is(punct)) return false;
        ++m_pos;
        return true;
    }
    bool AcceptWord(const char* word)
    {
        if (!IsWord(word)) return false;
        ++m_pos;
        return true;
    }
    // Reports the line of the token now being looked at, which is often the one behind the
    // mistake.
    [[noreturn]] void Fail(const std::string& message) const { throw CompileError(Peek().line, message); }
    [[noreturn]] void TooDeep(int line) const
    {
        throw CompileError(line, "nested more than " + std::to_string(kMaxScriptNesting) + " levels deep");
    }

    // One level of nesting while it lives. The parser recurses once per
    // level, and so do the passes after it over the tree: both must stay
    // within the stack.
    class Level {
    public:
        explicit Level(Parser& parser) : m_parser(parser)
        {
            // The check comes before the count goes up: if it throws, the destructor does not run
            // and m_depth has not been touched.
            if (parser.m_depth >= kMaxScriptNesting) parser.TooDeep(parser.Peek().line);
            ++parser.m_depth;
        }
        ~Level() { --m_parser.m_depth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Parser& m_parser;
    };

    // A chain's next link (a + b + c, a.b.c, f()()) deepens the tree without
    // a recursion of the parser: its height counts on top of the levels
    // around it.
    void Linked(Node& n, int line) const
    {
        // For a + b + c the tree is three levels high although the parser sits at one depth. The
        // node's top level coincides with one already counted, hence the 1 on the right.
        if (m_depth + Height(n) > kMaxScriptNesting + 1) TooDeep(line);
    }
    std::string Describe(const Token& t) const
    {
        switch (t.kind) {
        case Tok::End: return "the end of the code";
        case Tok::Number: return "a number";
        case Tok::String: return "a string";
        case Tok::Regex: return "a regular expression";
        default: return "'" + t.text + "'";
        }
    }
    // Requires the punctuator and steps over it; the message names what was found in its place.
    void Expect(const char* punct)
    {
        if (!Accept(punct)) Fail(std::string("expected '") + punct + "' before " + Describe(Peek()));
    }
    // Reads a name that code may declare or refer to. Reserved words fail here, so a misplaced
    // keyword is reported where a name was due.
    std::string Identifier()
    {
        const Token& t = Peek();
        if (t.kind != Tok::Name || kReserved.count(t.text) != 0) Fail("expected a name before " + Describe(t));
        return Take().text;
    }
    // A statement ends at ";", or where a line, a "}" or the code ends.
    void EndStatement()
    {
        if (Accept(";")) return;
        // Nothing is consumed in these cases: the closing brace belongs to the block, and the
        // token on the next line starts the next statement.
        if (Is("}") || Peek().kind == Tok::End || Peek().newlineBefore) return;
        Fail("expected ';' before " + Describe(Peek()));
    }

    NodeP Statement()
    {
        // Covers the statement and whatever is inside it, until the method returns by any path, a
        // throw included.
        const Level level(*this);
        const int line = Peek().line;
        if (Is("{")) return Block();
        if (Accept(";")) return Make(N::Empty, line);
        // let and const make the same node as var, so their names belong to the whole function and
        // not to the block, and a const can be assigned again.
        if (IsWord("var") || IsWord("let") || IsWord("const")) {
            ++m_pos;
            NodeP n = VarList(line, true);
            EndStatement();
            return n;
        }
        if (IsWord("function")) {
            ++m_pos;
            NodeP n = Make(N::FunctionDecl, line);
            n->function = Function(false);
            return n;
        }
        if (AcceptWord("if")) {
            NodeP n = Make(N::If, line);
            Expect("(");
            n->kids.push_back(Expression());
            Expect(")");
            n->kids.push_back(Statement());
            // The third child is pushed even without an else, as null, because the generator looks
            // it up by position. An else goes to the nearest if, since the inner statement is the
            // first to see it.
            n->kids.push_back(AcceptWord("else") ? Statement() : nullptr);
            return n;
        }
        if (AcceptWord("while")) {
            NodeP n = Make(N::While, line);
            Expect("(");
            n->kids.push_back(Expression());
            Expect(")");
            n->kids.push_back(Statement());
            return n;
        }
        if (AcceptWord("do")) {
            NodeP n = Make(N::DoWhile, line);
            n->kids.push_back(Statement());
            if (!AcceptWord("while")) Fail("expected 'while' after the body of a do statement");
            Expect("(");
            n->kids.push_back(Expression());
            Expect(")");
            // The semicolon after a do statement is optional, even with more code on the same
            // line.
            Accept(";");
            return n;
        }
        if (AcceptWord("for")) return For(line);
        if (AcceptWord("return")) {
            NodeP n = Make(N::Return, line);
            // A line break after return ends the statement: a value on the next line is parsed as
            // a statement of its own, and the function returns undefined.
            if (!Is(";") && !Is("}") && Peek().kind != Tok::End && !Peek().newlineBefore) n->kids.push_back(Expression());
            EndStatement();
            return n;
        }
        if (AcceptWord("break") || AcceptWord("continue")) {
            // The word has just been consumed, so which of the two it was is read from the token
            // before the current position.
            NodeP n = Make(m_tokens[m_pos - 1].text == "break" ? N::Break : N::Continue, line);
            if (Peek().kind == Tok::Name && !Peek().newlineBefore) Fail("labels are not supported");
            EndStatement();
            return n;
        }
        if (AcceptWord("throw")) {
            NodeP n = Make(N::Throw, line);
            if (Peek().newlineBefore) Fail("a line break after 'throw'");
            n->kids.push_back(Expression());
            EndStatement();
            return n;
        }
        if (AcceptWord("try")) return Try(line);
        if (AcceptWord("switch")) return Switch(line);
        for (const char* word : {"with", "class", "debugger"})
            if (IsWord(word)) Fail(std::string("'") + word + "' is not supported");
        // Whatever starts with no statement keyword is an expression whose value is dropped.
        NodeP n = Make(N::Expression, line);
        n->kids.push_back(Expression());
        EndStatement();
        return n;
    }

    NodeP Block()
    {
        NodeP n = Make(N::Block, Peek().line);
        Expect("{");
        while (!Accept("}")) {
            if (Peek().kind == Tok::End) Fail("a block without its '}'");
            n->kids.push_back(Statement());
        }
        return n;
    }

    // Reads the declared names after the keyword and keeps names and kids equally long: var a, b =
    // 2 gives the names a and b and the kids null and 2. With allowIn false the word in ends an
    // initialiser instead of acting as an operator, which the head of a for needs.
    NodeP VarList(int line, bool allowIn)
    {
        NodeP n = Make(N::Var, line);
        do {
            n->names.push_back(Identifier());
            n->kids.push_back(Accept("=") ? Assignment(allowIn) : nullptr);
        } while (Accept(","));
        return n;
    }

    // Tells the two kinds of for apart only after the first part is read: the word in behind it
    // makes a for-in, anything else has to go on with a semicolon. The first part is therefore
    // read with in switched off as an operator.
    NodeP For(int line)
    {
        Expect("(");
        NodeP init;
        if (IsWord("var") || IsWord("let") || IsWord("const")) {
            ++m_pos;
            init = VarList(line, false);
            // Only a single variable without an initialiser can be the target. With more names,
            // the missing semicolon is reported below.
            if (init->names.size() == 1 && !init->kids[0] && AcceptWord("in")) {
                NodeP n = Make(N::ForIn, line);
                // On a ForIn node, prefix says that the variable is declared here, which Hoist
                // looks for to give it a slot.
                n->prefix = true;
                NodeP target = Make(N::Name, line);
                target->text = init->names[0];
                n->names = init->names;
                n->kids.push_back(std::move(target));
                n->kids.push_back(Expression());
                Expect(")");
                n->kids.push_back(Statement());
                return n;
            }
        } else if (!Is(";")) {
            // In for (k in o) an ordinary parse would swallow k in o as one comparison, and the
            // loop would not be recognised.
            NodeP e = Expression(false);
            if (AcceptWord("in")) {
                if (e->kind != N::Name && e->kind != N::Member && e->kind != N::Index)
                    Fail("the left side of a for-in is not a variable or a property");
                NodeP n = Make(N::ForIn, line);
                n->kids.push_back(std::move(e));
                n->kids.push_back(Expression());
                Expect(")");
                n->kids.push_back(Statement());
                return n;
            }
            init = Make(N::Expression, line);
            init->kids.push_back(std::move(e));
        }
        NodeP n = Make(N::For, line);
        Expect(";");
        NodeP test = Is(";") ? nullptr : Expression();
        Expect(";");
        NodeP update = Is(")") ? nullptr : Expression();
        Expect(")");
        n->kids.push_back(std::move(init));
        n->kids.push_back(std::move(test));
        n->kids.push_back(std::move(update));
        n->kids.push_back(Statement());
        return n;
    }

    // The catch name goes into the node's text. At least one of the two blocks must be there, and
    // the missing one is kept as null.
    NodeP Try(int line)
    {
        NodeP n = Make(N::Try, line);
        n->kids.push_back(Block());
        NodeP handler, finalizer;
        if (AcceptWord("catch")) {
            Expect("(");
            n->text = Identifier();
            Expect(")");
            handler = Block();
        }
        if (AcceptWord("finally")) finalizer = Block();
        if (!handler && !finalizer) Fail("a try statement without catch or finally");
        n->kids.push_back(std::move(handler));
        n->kids.push_back(std::move(finalizer));
        return n;
    }

    // Each Case node holds its test as the first child, null for default, and its statements after
    // that. The clauses keep their written order, which falling through from one to the next
    // depends on.
    NodeP Switch(int line)
    {
        NodeP n = Make(N::Switch, line);
        Expect("(");
        n->kids.push_back(Expression());
        Expect(")");
        Expect("{");
        bool seenDefault = false;
        while (!Accept("}")) {
            NodeP c = Make(N::Case, Peek().line);
            if (AcceptWord("case")) {
                c->kids.push_back(Expression());
            } else if (AcceptWord("default")) {
                if (seenDefault) Fail("a second default in a switch");
                seenDefault = true;
                c->kids.push_back(nullptr);
            } else {
                Fail("expected 'case' or 'default' before " + Describe(Peek()));
            }
            Expect(":");
            while (!IsWord("case") && !IsWord("default") && !Is("}")) {
                if (Peek().kind == Tok::End) Fail("a switch without its '}'");
                c->kids.push_back(Statement());
            }
            n->kids.push_back(std::move(c));
        }
        return n;
    }

    // A function after its keyword: the name (a declaration's, or an
    // expression's when it has one), the parameters and the body. A getter
    // or setter of a literal has neither keyword nor name.
    std::shared_ptr<FunctionLit> Function(bool expression, bool named = true)
    {
        auto f = std::make_shared<FunctionLit>();
        f->line = Peek().line;
        f->expression = expression;
        // A declaration must have a name. An expression takes one if a name follows, and an
        // accessor skips the step because its key was read by ObjectLiteral.
        if (named && (!expression || Peek().kind == Tok::Name)) f->name = Identifier();
        Expect("(");
        if (!Is(")")) {
            do f->params.push_back(Identifier());
            while (Accept(","));
        }
        Expect(")");
        Expect("{");
        // The body's own statements sit at the function's level.
        --m_depth;
        while (!Accept("}")) {
            if (Peek().kind == Tok::End) Fail("a function without its '}'");
            f->body.push_back(Statement());
        }
        // Puts back the level taken off before the body, so that the caller's own Level counts
        // down to the right number. A throw in between skips this, which does no harm as the parse
        // ends with it.
        ++m_depth;
        return f;
    }

    // Expressions, loosest first.
    NodeP Expression(bool allowIn = true)
    {
        NodeP first = Assignment(allowIn);
        // Without a comma no Sequence node is made, so the common case passes through unwrapped.
        if (!Is(",")) return first;
        NodeP n = Make(N::Sequence, first->line);
        n->kids.push_back(std::move(first));
        while (Accept(",")) n->kids.push_back(Assignment(allowIn));
        return n;
    }

    // Assignment is right-associative, which the recursion for the right side gives: a = b = c
    // becomes a = (b = c). The left side is first read as an ordinary expression and then checked
    // to be something that can be stored into.
    NodeP Assignment(bool allowIn)
    {
        const Level level(*this);
        NodeP left = Conditional(allowIn);
        static const std::set<std::string> kAssign = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", ">>>=",
                                                      "&=", "|=", "^="};
        if (Peek().kind == Tok::Punct && kAssign.count(Peek().text) != 0) {
            if (left->kind != N::Name && left->kind != N::Member && left->kind != N::Index)
                Fail("the left side of an assignment is not a variable or a property");
            // The line is taken from the operator, not from the start of the left side.
            NodeP n = Make(N::Assign, Peek().line);
            n->text = Take().text;
            n->kids.push_back(std::move(left));
            n->kids.push_back(Assignment(allowIn));
            return n;
        }
        return left;
    }

    NodeP Conditional(bool allowIn)
    {
        NodeP test = Binary(0, allowIn);
        if (!Accept("?")) return test;
        NodeP n = Make(N::Conditional, test->line);
        n->kids.push_back(std::move(test));
        // Between ? and : the word in is an operator again, even in the head of a for, because the
        // colon closes that part off. The last part inherits the caller's setting.
        n->kids.push_back(Assignment(true));
        Expect(":");
        n->kids.push_back(Assignment(allowIn));
        return n;
    }

    // The binary operators by precedence, loosest first.
    static int Precedence(const Token& t, bool allowIn)
    {
        static const std::map<std::string, int> kLevels = {
            {"||", 1},  {"&&", 2},  {"|", 3},   {"^", 4},   {"&", 5},  {"==", 6}, {"!=", 6},
            {"===", 6}, {"!==", 6}, {"<", 7},   {">", 7},   {"<=", 7}, {">=", 7}, {"instanceof", 7},
            {"in", 7},  {"<<", 8},  {">>", 8},  {">>>", 8}, {"+", 9},  {"-", 9},  {"*", 10},
            {"/", 10},  {"%", 10}};
        // Strings and numbers are turned away first, so a string literal holding + is not read as
        // an operator.
        if (t.kind != Tok::Punct && t.kind != Tok::Name) return -1;
        if (t.kind == Tok::Name && t.text != "instanceof" && t.text != "in") return -1;
        if (t.text == "in" && !allowIn) return -1;
        auto it = kLevels.find(t.text);
        return it == kLevels.end() ? -1 : it->second;
    }

    // Precedence climbing: takes operators that bind tighter than minLevel and returns at the
    // first that does not. In a + b * c the right side of + is read with level 9, sees * at 10 and
    // takes b * c. In a - b - c the second minus is not above 9, so b comes back alone and the
    // loop builds (a - b) - c.
    NodeP Binary(int minLevel, bool allowIn)
    {
        NodeP left = Unary();
        for (;;) {
            const int level = Precedence(Peek(), allowIn);
            if (level < 0 || level <= minLevel) return left;
            const Token op = Take();
            // Each such recursion asks for a higher level than the one before, so it goes no
            // deeper than the ten levels of the table and needs no Level of its own.
            NodeP right = Binary(level, allowIn);
            NodeP n = Make(op.text == "&&" || op.text == "||" ? N::Logical : N::Binary, op.line);
            n->text = op.text;
            n->kids.push_back(std::move(left));
            n->kids.push_back(std::move(right));
            // A long chain of equal operators grows in this loop and not by recursion, so its
            // depth has to be checked here.
            Linked(*n, op.line);
            left = std::move(n);
        }
    }

    // Prefix operators nest to the right, as in !!x or - -x, each costing one level. Because the
    // operand comes from Unary again, a prefix operator binds tighter than the binary ones: -a * b
    // is (-a) * b.
    NodeP Unary()
    {
        const Token& t = Peek();
        const bool word = t.kind == Tok::Name && (t.text == "typeof" || t.text == "void" || t.text == "delete");
        const bool sign = t.kind == Tok::Punct && (t.text == "!" || t.text == "~" || t.text == "+" || t.text == "-");
        if (word || sign) {
            const Level level(*this);
            NodeP n = Make(N::Unary, t.line);
            n->text = Take().text;
            n->kids.push_back(Unary());
            return n;
        }
        if (Is("++") || Is("--")) {
            const Level level(*this);
            NodeP n = Make(N::Update, t.line);
            n->text = Take().text;
            n->prefix = true;
            n->kids.push_back(Unary());
            CheckTarget(*n->kids[0]);
            return n;
        }
        NodeP e = Postfix();
        return e;
    }

    // Runs after the operand is consumed, so the error carries the line of the token that follows
    // it.
    void CheckTarget(const Node& n) const
    {
        if (n.kind != N::Name && n.kind != N::Member && n.kind != N::Index)
            Fail("the operand of ++ or -- is not a variable or a property");
    }

    NodeP Postfix()
    {
        NodeP e = CallOrMember();
        // On a new line ++ belongs to the next statement: a, line break, ++b is a; ++b and not a++
        // followed by b.
        if ((Is("++") || Is("--")) && !Peek().newlineBefore) {
            CheckTarget(*e);
            NodeP n = Make(N::Update, Peek().line);
            n->text = Take().text;
            n->kids.push_back(std::move(e));
            return n;
        }
        return e;
    }

    std::vector<NodeP> Arguments()
    {
        std::vector<NodeP> args;
        Expect("(");
        if (!Is(")")) {
            do args.push_back(Assignment(true));
            while (Accept(","));
        }
        Expect(")");
        return args;
    }

    // Reads a value with its calls and property accesses, left to right, each step wrapping what
    // came before: a.b(c)[d] is an Index of a Call of a Member.
    NodeP CallOrMember()
    {
        NodeP e;
        if (IsWord("new")) {
            const int line = Take().line;
            // The callee of new takes member steps but no call, so that in new a.b(c) the
            // parentheses belong to new. Another pair behind them calls the new object.
            NodeP callee = IsWord("new") ? CallOrMemberNoCall() : MemberOnly(Primary());
            NodeP n = Make(N::New, line);
            n->kids.push_back(std::move(callee));
            // The argument list may be missing: new X is the same node as new X().
            if (Is("(")) for (NodeP& a : Arguments()) n->kids.push_back(std::move(a));
            e = std::move(n);
        } else {
            e = Primary();
        }
        for (;;) {
            const int line = Peek().line;
            if (Is(".") || Is("[")) {
                e = MemberStep(std::move(e));
            } else if (Is("(")) {
                NodeP n = Make(N::Call, line);
                n->kids.push_back(std::move(e));
                for (NodeP& a : Arguments()) n->kids.push_back(std::move(a));
                e = std::move(n);
            } else {
                return e;
            }
            // Each turn that reaches this point has added one level to the tree without adding one
            // to the parser.
            Linked(*e, line);
        }
    }

    // `new new X()()`: the inner new takes its own arguments.
    NodeP CallOrMemberNoCall()
    {
        const Level level(*this);
        const int line = Take().line;
        NodeP callee = IsWord("new") ? CallOrMemberNoCall() : MemberOnly(Primary());
        NodeP n = Make(N::New, line);
        n->kids.push_back(std::move(callee));
        if (Is("(")) for (NodeP& a : Arguments()) n->kids.push_back(std::move(a));
        return MemberOnly(std::move(n));
    }

    // Follows dots and brackets but stops at a parenthesis, leaving it for the new that asked.
    NodeP MemberOnly(NodeP e)
    {
        while (Is(".") || Is("[")) {
            const int line = Peek().line;
            e = MemberStep(std::move(e));
            Linked(*e, line);
        }
        return e;
    }

    NodeP MemberStep(NodeP object)
    {
        const int line = Peek().line;
        if (Accept(".")) {
            // A token of kind Name is enough, keywords included, since a property may be called
            // anything.
            if (Peek().kind != Tok::Name) Fail("expected a property name after '.'");
            NodeP n = Make(N::Member, line);
            n->text = Take().text;
            n->kids.push_back(std::move(object));
            return n;
        }
        Expect("[");
        NodeP n = Make(N::Index, line);
        n->kids.push_back(std::move(object));
        n->kids.push_back(Expression());
        Expect("]");
        return n;
    }

    // Turns a numeric key into the property's name. Whole numbers below 1e15 are written without
    // exponent or point, so 0x10 and 16 both give the key "16".
    static std::string NumberKey(double v)
    {
        if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        return text;
    }

    // Reads the smallest expressions. Parentheses leave no node of their own: the inner expression
    // is returned directly, and the grouping shows only in the shape of the tree.
    NodeP Primary()
    {
        const Token t = Peek();
        switch (t.kind) {
        case Tok::Number: {
            ++m_pos;
            NodeP n = Make(N::Number, t.line);
            n->number = t.number;
            return n;
        }
        case Tok::String: {
            ++m_pos;
            NodeP n = Make(N::String, t.line);
            n->text = t.text;
            return n;
        }
        case Tok::Regex: {
            ++m_pos;
            NodeP n = Make(N::Regex, t.line);
            n->text = t.text;
            n->flags = t.flags;
            return n;
        }
        case Tok::End: Fail("an expression is missing at the end of the code");
        default: break;
        }
        if (Accept("(")) {
            NodeP e = Expression();
            Expect(")");
            return e;
        }
        if (Accept("[")) {
            NodeP n = Make(N::Array, t.line);
            while (!Accept("]")) {
                // A comma where an element was due makes a hole, and the comma behind an element
                // is consumed with it below. So [1,,2] has three children, the middle one a Hole,
                // and [1,] has one.
                if (Is(",")) {
                    ++m_pos;
                    n->kids.push_back(Make(N::Hole, t.line));
                    continue;
                }
                n->kids.push_back(Assignment(true));
                if (!Is("]")) Expect(",");
            }
            return n;
        }
        if (Accept("{")) return ObjectLiteral(t.line);
        if (t.kind == Tok::Name) {
            if (AcceptWord("function")) {
                NodeP n = Make(N::Function, t.line);
                n->function = Function(true);
                return n;
            }
            static const std::map<std::string, N> kWords = {
                {"true", N::True}, {"false", N::False}, {"null", N::Null}, {"this", N::This}};
            auto it = kWords.find(t.text);
            if (it != kWords.end()) {
                ++m_pos;
                return Make(it->second, t.line);
            }
            NodeP n = Make(N::Name, t.line);
            // Going through Identifier refuses a reserved word that got this far, such as a stray
            // else.
            n->text = Identifier();
            return n;
        }
        Fail("unexpected " + Describe(t));
    }

    // Called with the opening brace already consumed. A comma after the last entry is allowed, but
    // each entry needs its colon or accessor form, so {a} alone is refused.
    NodeP ObjectLiteral(int line)
    {
        NodeP n = Make(N::Object, line);
        while (!Accept("}")) {
            Property p;
            const Token key = Take();
            auto keyText = [&](const Token& k) {
                if (k.kind == Tok::Name || k.kind == Tok::String) return k.text;
                if (k.kind == Tok::Number) return NumberKey(k.number);
                throw CompileError(k.line, "expected a property name in an object literal");
            };
            // get and set are special only when a key follows. In {get: 1} the colon shows an
            // ordinary property called get, while {get x() {...}} defines a getter for x.
            if (key.kind == Tok::Name && (key.text == "get" || key.text == "set") && !Is(":") && !Is(",") && !Is("}")) {
                p.kind = key.text == "get" ? 1 : 2;
                p.key = keyText(Take());
                NodeP f = Make(N::Function, Peek().line);
                f->function = Function(true, false);
                p.value = std::move(f);
            } else {
                p.key = keyText(key);
                Expect(":");
                p.value = Assignment(true);
            }
            n->props.push_back(std::move(p));
            if (!Is("}")) Expect(",");
        }
        return n;
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    // Raised and lowered by Level, apart from the short dip that Function makes around a body.
    int m_depth = 0;  // the levels open where the parser is
};

// ---------------------------------------------------------------------------
// Code generation

constexpr int32_t kSlotBase = 100000;

// Writes a string so that it fits in quotes on one line of assembly. Bytes outside printable ASCII
// become \xNN each, so a two-byte UTF-8 character such as C3 A9 is written as \xC3\xA9.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// The names the script runtime puts on its global object: a call of one of
// them goes through the scope chain, a call of any other free name calls
// the builtin or script of that name.
const std::set<std::string> kScriptGlobals = {
    "Object", "Function", "Array", "String", "Boolean", "Number", "Math", "Date", "RegExp", "JSON", "Error",
    "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError", "isNaN", "isFinite",
    "parseInt", "parseFloat", "decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent", "eval",
    "undefined", "NaN", "Infinity", "global", "ql", "resource"};

// The runner's built-in variables that are arrays: an instance's (its
// alarms, the points of its physics contact) and the game's (instance_id,
// the room's backgrounds and views).
constexpr BuiltinArrayVariable kBuiltinArrays[] = {
    {"alarm", false},
    {"phy_collision_x", false},
    {"phy_collision_y", false},
    {"phy_col_normal_x", false},
    {"phy_col_normal_y", false},
    {"instance_id", true},
    {"background_visible", true},
    {"background_foreground", true},
    {"background_index", true},
    {"background_x", true},
    {"background_y", true},
    {"background_width", true},
    {"background_height", true},
    {"background_htiled", true},
    {"background_vtiled", true},
    {"background_xscale", true},
    {"background_yscale", true},
    {"background_hspeed", true},
    {"background_vspeed", true},
    {"background_blend", true},
    {"background_alpha", true},
    {"view_visible", true},
    {"view_xview", true},
    {"view_yview", true},
    {"view_wview", true},
    {"view_hview", true},
    {"view_xport", true},
    {"view_yport", true},
    {"view_wport", true},
    {"view_hport", true},
    {"view_angle", true},
    {"view_hborder", true},
    {"view_vborder", true},
    {"view_hspeed", true},
    {"view_vspeed", true},
    {"view_object", true},
    {"view_surface_id", true},
    {"view_camera", true},
};

// Whether the name is one of the built-in array variables (with
// `gameWideOnly`, one of the game's).
bool IsBuiltinArrayVariable(const std::string& name, bool gameWideOnly)
{
    // The first entry with the name settles it: alarm is a built-in array, but with gameWideOnly
    // it is refused because it belongs to an instance.
    for (const BuiltinArrayVariable& v : kBuiltinArrays)
        if (name == v.name) return v.gameWide || !gameWideOnly;
    return false;
}

// The argument variables the runner keeps for the running call, one per
// argument: argument0 ... argument15.
bool IsArgumentVariable(const std::string& name)
{
    // Nine or ten characters leave room for one or two digits after the word.
    if (name.size() < 9 || name.size() > 10 || name.compare(0, 8, "argument") != 0) return false;
    const std::string digits = name.substr(8);
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const int n = std::atoi(digits.c_str());
    // Writing the number back and comparing it refuses a leading zero: argument7 is taken and
    // argument07 is an ordinary name, as is argument16.
    return std::to_string(n) == digits && n <= 15;
}

struct Function;

// Where a name lives, seen from the code being compiled.
struct Where {
    // Builtin: a built-in variable of the arguments (argument0 ...,
    // argument_count); Declared: a function declared at a script's top
    // level, which is a script of its name.
    enum Kind { OwnSlot, OuterSlot, Argument, Free, Builtin, Declared } kind = Free;
    // Valid only for the kinds its comment lists; for Free and Builtin the name alone says where
    // to go.
    int32_t number = 0;  // a slot, an argument's position, a declared function's index
    std::string name;
};

// One handler record that is hooked at this point of the code. A try with catch only has a level
// too, with no finalizer, because a jump out of it still has to unhook it.
struct TryLevel {
    const Node* finalizer = nullptr;  // the finally block to run when a jump leaves the try
};

// Where break and continue go for one enclosing loop or switch. The number of open tries is noted
// so that a jump undoes just those opened inside the statement.
struct Jump {
    std::string breakLabel, continueLabel;  // continue empty: a switch
    size_t tries = 0;                       // try levels open where the statement starts
};

// The compile-time state of one function. Slot numbers go on from where the parent's end, so along
// a chain of nested functions no two variables share a number, and a number alone is enough to
// reach an outer one.
struct Function {
    Function* parent = nullptr;
    const FunctionLit* literal = nullptr;  // null: the code's top level
    // A copy taken when the function was met. The parent's own list has moved on by the time this
    // function is compiled.
    std::vector<std::pair<std::string, int32_t>> outerCatches;  // catch names of the parent where it was made
    std::map<std::string, int32_t> slots;
    // Parameters that stayed arguments, by name, with their position. Those captured by inner
    // functions are in slots instead.
    std::map<std::string, int32_t> arguments;
    // The catch names in force at the current point, innermost last, each with the slot that holds
    // its exception.
    std::vector<std::pair<std::string, int32_t>> catches;
    int32_t next = 1;  // slot 0 holds the arguments object
    // Slots that may be handed out again by Temp.
    std::vector<int32_t> freeTemps;
    bool usesArguments = false;
    bool makesFunctions = false;
    std::vector<TryLevel> tries;
    std::vector<Jump> jumps;
};

// Every name used as a name inside the functions nested in these statements.
void NamesInside(const Node* n, bool nested, std::set<std::string>& out);
void NamesInside(const FunctionLit& f, std::set<std::string>& out)
{
    for (const NodeP& s : f.body) NamesInside(s.get(), true, out);
}
void NamesInside(const Node* n, bool nested, std::set<std::string>& out)
{
    if (n == nullptr) return;
    // The name is recorded wherever it occurs in a nested function, even where that function
    // declares its own variable of the name. The result may thus hold too much, which costs a
    // parameter a slot but does not change what it means.
    if (nested && n->kind == N::Name) out.insert(n->text);
    if (nested && n->kind == N::Try && !n->text.empty()) out.insert(n->text);
    if (n->function) {
        // Everything below a nested function counts as nested, so names used several functions
        // down reach the outermost one as well.
        std::set<std::string> inner;
        NamesInside(*n->function, inner);
        out.insert(inner.begin(), inner.end());
    }
    for (const NodeP& k : n->kids) NamesInside(k.get(), nested, out);
    for (const Property& p : n->props) NamesInside(p.value.get(), nested, out);
}

// The declarations a function body hoists: var names, and function
// declarations in order.
void Hoist(const Node* n, std::vector<std::string>& vars, std::vector<const Node*>& functions)
{
    if (n == nullptr) return;
    switch (n->kind) {
    case N::Var:
        for (const std::string& name : n->names) vars.push_back(name);
        break;
    case N::ForIn:
        if (n->prefix) vars.push_back(n->names[0]);
        break;
    case N::FunctionDecl:
        // A declared function is listed as a variable too, so that it has a slot by the time its
        // value is stored.
        vars.push_back(n->function->name);
        functions.push_back(n);
        return;
    default: break;
    }
    if (n->kind == N::Function) return;
    for (const NodeP& k : n->kids)
        if (k && k->kind != N::Function) Hoist(k.get(), vars, functions);
}

// Turns the tree into assembly text for a stack machine. Value leaves exactly one value on the
// stack, Condition leaves one bool, and Statement leaves the stack as it found it; every new case
// has to keep to this. m_fn is the function being compiled, and functions met on the way are
// queued in m_pending and compiled after the code around them. The tree is referred to by pointer
// and must outlive the run.
class Generator {
public:
    Generator(int32_t firstScript, CodeForm form) : m_firstScript(firstScript), m_form(form) {}

    // Compiles the top level first, then works through the queue of functions, and only then
    // gathers their flags, slot counts and names, which are final once everything has been
    // compiled.
    CompiledScript Run(const std::vector<NodeP>& program)
    {
        CompiledScript out;
        auto top = std::make_unique<Function>();
        Function* f = top.get();
        m_functions.push_back(std::move(top));
        m_fn = f;
        // The code's set-up belongs to its first line.
        Emit(".line 1");
        m_lineEmitted = 1;
        Prologue(program);
        for (const NodeP& s : program) Statement(*s);
        Emit("exit.i");
        std::string code = m_out;
        // The next unused slot number is also the count of slots, as numbering starts at 0 with
        // the arguments object.
        out.locals = static_cast<uint16_t>(f->next);
        // Functions in the order they were met; each is compiled after the
        // code around it, so that its slots follow all of that code's.
        for (size_t i = 0; i < m_pending.size(); ++i) {
            // Compiling p may add functions to the queue. The reference stays valid because a
            // deque does not move its elements when one is added at the end, and the loop goes on
            // until no new ones turn up.
            Pending& p = m_pending[i];
            m_out.clear();
            CompileFunction(p);
            code += m_out;
        }
        out.flags = static_cast<uint16_t>((f->usesArguments ? 1 : 0) | (f->makesFunctions ? 2 : 0));
        for (const Pending& p : m_pending) {
            ScriptFunctionInfo info;
            info.name = p.literal->name.empty() ? "anonymous" : p.literal->name;
            info.startLabel = p.label;
            info.locals = static_cast<uint16_t>(p.function->next);
            info.arguments = static_cast<uint16_t>(p.literal->params.size());
            info.flags = static_cast<uint16_t>((p.function->usesArguments ? 1 : 0) | (p.function->makesFunctions ? 2 : 0));
            // Compares the literal as well as the name: a nested function that happens to share
            // the name of a declared one is not called by name.
            info.byName = m_declared.count(p.literal->name) != 0 && m_declared.at(p.literal->name) == p.literal;
            info.line = p.literal->line;
            out.functions.push_back(info);
        }
        out.assembly = code;
        out.localNames = LocalNames(*f);
        for (size_t i = 0; i < m_pending.size(); ++i) {
            out.functions[i].localNames = LocalNames(*m_pending[i].function);
            out.functions[i].argumentNames = ArgumentNames(*m_pending[i].function);
        }
        return out;
    }

private:
    // The names of a function's slots, by slot: its variables, "arguments"
    // for the slot of its arguments object; slots of the functions around it
    // and temporaries have none.
    static std::vector<std::string> LocalNames(const Function& f)
    {
        std::vector<std::string> names(static_cast<size_t>(f.next > 0 ? f.next : 0));
        // Slot 0 gets this name whether or not the code uses the object.
        if (!names.empty()) names[0] = "arguments";
        for (const auto& [name, slot] : f.slots)
            if (slot >= 0 && slot < f.next) names[static_cast<size_t>(slot)] = name;
        return names;
    }

    // The names of a function's arguments, by position: the parameters it
    // reads as arguments (a parameter given twice names the later position,
    // which the name reads).
    static std::vector<std::string> ArgumentNames(const Function& f)
    {
        std::vector<std::string> names(f.literal != nullptr ? f.literal->params.size() : 0);
        for (const auto& [name, position] : f.arguments)
            if (position >= 0 && static_cast<size_t>(position) < names.size()) names[static_cast<size_t>(position)] = name;
        return names;
    }

    // A function met in the code, compiled after it.
    struct Pending {
        const FunctionLit* literal;
        Function* parent;
        std::vector<std::pair<std::string, int32_t>> catches;  // the parent's, where the function is made
        std::string label;
        Function* function = nullptr;  // once compiled
    };

    void Emit(const std::string& line) { m_out += line + "\n"; }
    std::string Label() { return "j" + std::to_string(m_labels++); }
    void Place(const std::string& label) { m_out += label + ":\n"; }

    // Hands out a freed slot of the current function if there is one, the last freed first, and a
    // new one otherwise. The caller gives it back with Free when no code generated from then on
    // will read it.
    int32_t Temp()
    {
        if (!m_fn->freeTemps.empty()) {
            const int32_t t = m_fn->freeTemps.back();
            m_fn->freeTemps.pop_back();
            return t;
        }
        return m_fn->next++;
    }
    // From here on the next Temp may return the same slot, so freeing too early lets unrelated
    // code overwrite a value still needed.
    void Free(int32_t t) { m_fn->freeTemps.push_back(t); }
    void LoadTemp(int32_t t) { Emit("push.l.v local." + std::to_string(kSlotBase + t)); }
    void StoreTemp(int32_t t) { Emit("pop.v.v local." + std::to_string(kSlotBase + t)); }

    // Gives a name its slot, or the one it already has, so a repeated var or a repeated parameter
    // shares a single slot.
    int32_t Declare(const std::string& name)
    {
        auto it = m_fn->slots.find(name);
        if (it != m_fn->slots.end()) return it->second;
        const int32_t slot = m_fn->next++;
        m_fn->slots.emplace(name, slot);
        return slot;
    }

    // Emits what runs before the first statement, in a fixed order: captured parameters move to
    // slots, a function expression gets its own name, variables get slots, and declared functions
    // are made last. That last step needs the slots of the step before to store into.
    void Prologue(const std::vector<NodeP>& body)
    {
        std::vector<std::string> vars;
        std::vector<const Node*> functions;
        for (const NodeP& s : body) Hoist(s.get(), vars, functions);
        std::set<std::string> inside;
        for (const NodeP& s : body) NamesInside(s.get(), false, inside);
        const FunctionLit* lit = m_fn->literal;
        // Parameters that functions made inside may read or write live in
        // slots, which the locals chain reaches; the others stay arguments.
        if (lit != nullptr) {
            for (size_t i = 0; i < lit->params.size(); ++i) {
                const std::string& p = lit->params[i];
                // In function(a, b) { return function() { return a; }; } only a is used inside, so
                // a is copied to a slot and b stays argument 1.
                if (inside.count(p) != 0) {
                    const int32_t slot = Declare(p);
                    Emit("push.v -13." + std::to_string(i));
                    StoreTemp(slot);
                } else {
                    m_fn->arguments[p] = static_cast<int32_t>(i);
                }
            }
            // A function expression sees its own name as itself.
            if (lit->expression && !lit->name.empty() && m_fn->slots.count(lit->name) == 0 &&
                m_fn->arguments.count(lit->name) == 0) {
                const int32_t slot = Declare(lit->name);
                // The function finds itself through the callee of its arguments object in slot 0,
                // so the flag that the code uses that object has to be set.
                m_fn->usesArguments = true;
                Emit("push.l.v local." + std::to_string(kSlotBase));
                Emit("push.i.e -9");
                Emit("push.v stack.callee");
                StoreTemp(slot);
            }
        }
        // The functions a script declares at its top level are scripts of
        // their own names: no slot of the script's run holds them.
        if (lit == nullptr && m_form == CodeForm::Script) {
            for (const Node* d : functions) {
                const FunctionLit* f = d->function.get();
                if (m_declared.count(f->name) != 0)
                    throw CompileError(f->line, "function " + f->name +
                                                    " is declared twice in the script: one script takes its name");
                // The names are entered before any statement is compiled, so a call can come
                // earlier in the script than the declaration. Reserve fixes the script numbers in
                // the order of the declarations.
                m_declared.emplace(f->name, f);
                Reserve(f);
            }
            // Nothing is left for the loop at the end, which would store the functions into
            // variables.
            functions.clear();
        }
        for (const std::string& v : vars) {
            // A parameter, or the function's own name, declared again with var keeps its place and
            // its value.
            if (m_fn->slots.count(v) != 0 || m_fn->arguments.count(v) != 0) continue;
            if (lit == nullptr && m_declared.count(v) != 0) continue;
            const int32_t slot = Declare(v);
            Emit("pop.v.u -12." + std::to_string(kSlotBase + slot));
        }
        for (const Node* d : functions) {
            // Runs before the statements, so a function may be used above the line that declares
            // it. Of two declarations with one name the later is stored last and wins.
            MakeFunction(d->function.get());
            Store(Resolve(d->function->name));
        }
    }

    // Compiles one queued function in full: label, prologue, body and closing return. Its parent
    // must be finished, because the slot numbers continue from the parent's final count.
    void CompileFunction(Pending& p)
    {
        auto owned = std::make_unique<Function>();
        Function* f = owned.get();
        m_functions.push_back(std::move(owned));
        f->parent = p.parent;
        f->literal = p.literal;
        f->outerCatches = p.catches;
        // If the parent ended with next at 4, this function's first slot is 4. The parent's slots
        // 1 to 3 keep their meaning when reached from here.
        f->next = p.parent->next;
        p.function = f;
        Function* saved = m_fn;
        m_fn = f;
        m_line = p.literal->line;
        Place(p.label);
        // The function's own set-up belongs to the line it starts on.
        if (p.literal->line > 0) {
            Emit(".line " + std::to_string(p.literal->line));
            m_lineEmitted = p.literal->line;
        }
        Prologue(p.literal->body);
        for (const NodeP& s : p.literal->body) Statement(*s);
        // A body that runs off its end returns undefined. It is emitted even behind an explicit
        // return, where it is simply not reached.
        PushUndefined();
        Emit("ret.v");
        m_fn = saved;
    }

    // The script index of the literal's function, taken when first asked.
    int32_t Reserve(const FunctionLit* literal)
    {
        // The same literal can be asked for again, since a finally block is generated once for
        // each way out of its try. It then gets the index it already has instead of a second
        // script.
        if (auto it = m_scriptOf.find(literal); it != m_scriptOf.end()) return it->second;
        const auto index = static_cast<int32_t>(m_pending.size());
        m_scriptOf.emplace(literal, index);
        // The catch names are copied here, at the place where the function is made, because they
        // leave the parent's list when the handler ends.
        m_pending.push_back({literal, m_fn, m_fn->catches, "f" + std::to_string(index)});
        return index;
    }

    // A function value: the script made for the literal.
    void MakeFunction(const FunctionLit* literal)
    {
        // With m_firstScript 5 and index 2 the number pushed is 100000 + 5 + 2 = 100007.
        const int32_t index = Reserve(literal);
        m_fn->makesFunctions = true;
        Emit("push.i " + std::to_string(kSlotBase + m_firstScript + index));
        Emit("conv.i.v");
        Emit("call.i @@script_ref@@, 1");
    }

    // True for a function that stands directly under the top level and is the very one registered
    // under its name; an inner function of the same name fails the comparison of literals.
    bool DeclaredByScript(const Function* f) const
    {
        return f->literal != nullptr && f->parent != nullptr && f->parent->parent == nullptr &&
               m_declared.count(f->literal->name) != 0 && m_declared.at(f->literal->name) == f->literal;
    }

    // Finds what a name means here by walking from the current function outwards. In each function
    // catch names come first, the innermost ahead, then slots, then arguments. Only when no
    // function has the name are declared functions and the argument variables tried, so a local
    // variable can hide either; what remains is Free.
    Where Resolve(const std::string& name)
    {
        Where place;
        place.name = name;
        const std::vector<std::pair<std::string, int32_t>>* catches = &m_fn->catches;
        int depth = 0;
        // Whether the walk left a function a script declares: such a
        // function is called by name, without the script's run around it.
        bool leftDeclared = false;
        // Throws when a variable of the top level is reached from inside a declared function. Such
        // a function has no access to the slots of the script's run.
        auto outOfReach = [&](Function* f) {
            if (!leftDeclared || f->parent != nullptr) return;
            throw CompileError(m_line, "a function the script declares reads '" + name +
                                           "', a variable of the script's own run: it is called by name, apart "
                                           "from that run (keep what it shares on global, global." + name + ")");
        };
        for (Function* f = m_fn; f != nullptr; f = f->parent, ++depth) {
            for (auto it = catches->rbegin(); it != catches->rend(); ++it)
                if (it->first == name) {
                    outOfReach(f);
                    place.kind = depth == 0 ? Where::OwnSlot : Where::OuterSlot;
                    place.number = it->second;
                    return place;
                }
            if (auto it = f->slots.find(name); it != f->slots.end()) {
                outOfReach(f);
                place.kind = depth == 0 ? Where::OwnSlot : Where::OuterSlot;
                place.number = it->second;
                return place;
            }
            if (auto it = f->arguments.find(name); it != f->arguments.end()) {
                // Cannot happen as long as Prologue puts each parameter that NamesInside finds
                // into a slot.
                if (depth != 0) throw CompileError(0, "internal: an argument read from a nested function");
                place.kind = Where::Argument;
                place.number = it->second;
                return place;
            }
            if (DeclaredByScript(f)) leftDeclared = true;
            // Going one function outwards, the catch names that count are those in force where the
            // inner one was made, not those of the parent's present state.
            catches = &f->outerCatches;
        }
        if (auto it = m_declared.find(name); it != m_declared.end()) {
            place.kind = Where::Declared;
            place.number = Reserve(it->second);
        } else if (IsArgumentVariable(name) || name == "argument_count") {
            place.kind = Where::Builtin;
        }
        return place;
    }

    void Load(const Where& p)
    {
        // The scope number tells the runner where to look: local for this function's slots, -12
        // for a slot of a function around it, -13 for an argument by position, and -11 for a name
        // on the scope chain.
        switch (p.kind) {
        case Where::OwnSlot: Emit("push.l.v local." + std::to_string(kSlotBase + p.number)); break;
        case Where::OuterSlot: Emit("push.v -12." + std::to_string(kSlotBase + p.number)); break;
        case Where::Argument: Emit("push.v -13." + std::to_string(p.number)); break;
        case Where::Free: Emit("push.v -11." + p.name); break;
        case Where::Builtin: Emit("push.b.v self." + p.name); break;
        case Where::Declared: MakeFunction(m_pending[static_cast<size_t>(p.number)].literal); break;
        }
    }
    void Store(const Where& p)
    {
        // The counterpart of Load, taking the value off the stack. The cases have to match, or a
        // variable would be written in one place and read from another.
        switch (p.kind) {
        case Where::OwnSlot: Emit("pop.v.v local." + std::to_string(kSlotBase + p.number)); break;
        case Where::OuterSlot: Emit("pop.v.v -12." + std::to_string(kSlotBase + p.number)); break;
        case Where::Argument: Emit("pop.v.v -13." + std::to_string(p.number)); break;
        case Where::Free: Emit("pop.v.v -11." + p.name); break;
        case Where::Builtin:
            if (p.name == "argument_count") throw CompileError(m_line, "argument_count cannot be assigned");
            Emit("pop.v.v self." + p.name);
            break;
        case Where::Declared:
            throw CompileError(m_line, p.name + " is a function the script declares: it cannot be assigned");
        }
    }

    // `argument` where no variable takes the name: the arguments of the
    // running call, read and written element by element.
    bool IsArgumentArray(const Node& n)
    {
        // A variable the code itself calls argument is found by Resolve and takes the name away
        // from the runner's array.
        return n.kind == N::Name && n.text == "argument" && Resolve(n.text).kind == Where::Free;
    }
    // Pushes the element index of a built-in array's element as the int32
    // the variable instructions take.
    void ElementIndex(const Node& index)
    {
        Value(index);
        Emit("conv.v.i");
    }
    // The built-in array variable whose element an element access reads and
    // writes by id, as compiled code does: "self.argument" for argument[i],
    // "self.alarm" for this.alarm[i] and self.alarm[i], "other.alarm" for
    // other.alarm[i], "self.view_xview" for view_xview[i] (a game-wide one
    // needs no owner); empty for an element of any other value. On this,
    // self and other such a name is always the runner's variable: reading
    // the property would give the variable without its index (element 0),
    // and a store into that number would be lost.
    std::string BuiltinArrayOf(const Node& container)
    {
        // A bare name is accepted only for the game-wide arrays: view_xview[0] gives
        // self.view_xview, while alarm[0] needs an owner such as this and is otherwise an ordinary
        // element access.
        if (container.kind == N::Name) {
            if (IsArgumentArray(container)) return "self.argument";
            if (IsBuiltinArrayVariable(container.text, true) && Resolve(container.text).kind == Where::Free)
                return "self." + container.text;
            return "";
        }
        if (container.kind != N::Member || !IsBuiltinArrayVariable(container.text, false)) return "";
        const Node& owner = *container.kids[0];
        if (owner.kind == N::This) return "self." + container.text;
        if (IsInstanceName(owner)) return owner.text + "." + container.text;
        return "";
    }
    // self and other where no variable takes the names: the instance the
    // code runs for, and the other instance of its event (a collision's).
    bool IsInstanceName(const Node& n)
    {
        return n.kind == N::Name && (n.text == "self" || n.text == "other") && Resolve(n.text).kind == Where::Free;
    }

    // Reads the name undefined from the scope chain, as there is no literal for it.
    void PushUndefined() { Emit("push.v -11.undefined"); }

    void LoadName(const Node& n)
    {
        // The order of these checks matters: argument, self, other and arguments would all come
        // out of Resolve as Free and be looked up on the scope chain.
        if (IsArgumentArray(n))
            throw CompileError(n.line,
                               "argument is read element by element, argument[i] (argument_count says how many)");
        if (IsInstanceName(n)) {
            Emit(n.text == "self" ? "call.i @@This@@, 0" : "call.i @@Other@@, 0");
            return;
        }
        if (n.text == "arguments" && m_fn->literal != nullptr && Resolve(n.text).kind == Where::Free) {
            // A call by name makes no Arguments object.
            if (DeclaredByScript(m_fn))
                throw CompileError(n.line, "a function the script declares is called by name, which gives it no "
                                           "arguments object: read argument[i] and argument_count");
            m_fn->usesArguments = true;
            Emit("push.l.v local." + std::to_string(kSlotBase));
            return;
        }
        Load(Resolve(n.text));
    }

    // --- statements ---------------------------------------------------------

    void Statement(const Node& n)
    {
        // Kept for errors raised further down, in places such as Store that have no node at hand.
        if (n.line > 0) m_line = n.line;
        // Each statement names its source line, which a debugger's line
        // breakpoints and steps read from the game's debug information.
        if (n.line > 0 && n.kind != N::Empty && n.kind != N::FunctionDecl && n.line != m_lineEmitted) {
            Emit(".line " + std::to_string(n.line));
            m_lineEmitted = n.line;
        }
        switch (n.kind) {
        case N::Empty:
        case N::FunctionDecl: return;  // made by the prologue
        case N::Expression:
            Value(*n.kids[0]);
            Emit("popz.v");
            return;
        case N::Var:
            // A name without an initialiser does nothing here: its slot exists since the prologue,
            // and a var x; in a loop must not reset x.
            for (size_t i = 0; i < n.names.size(); ++i) {
                if (!n.kids[i]) continue;
                Value(*n.kids[i]);
                Store(Resolve(n.names[i]));
            }
            return;
        case N::Block:
            for (const NodeP& s : n.kids) Statement(*s);
            return;
        case N::If: {
            // The second label is placed only when there is an else part; without one, a false
            // test goes straight to the first.
            const std::string otherwise = Label(), end = Label();
            BranchIfFalse(*n.kids[0], otherwise);
            Statement(*n.kids[1]);
            if (n.kids[2]) Emit("b " + end);
            Place(otherwise);
            if (n.kids[2]) {
                Statement(*n.kids[2]);
                Place(end);
            }
            return;
        }
        case N::While: {
            // A continue goes back to top, where the test stands, so it is evaluated again before
            // the next turn.
            const std::string top = Label(), end = Label();
            Place(top);
            BranchIfFalse(*n.kids[0], end);
            Loop(*n.kids[1], end, top);
            Emit("b " + top);
            Place(end);
            return;
        }
        case N::DoWhile: {
            // A continue has to reach the test at the bottom, so it gets a label of its own
            // between body and test.
            const std::string top = Label(), next = Label(), end = Label();
            Place(top);
            Loop(*n.kids[0], end, next);
            Place(next);
            Condition(*n.kids[1]);
            Emit("bt " + top);
            Place(end);
            return;
        }
        case N::For: {
            // A continue goes to next, in front of the update; jumping to top would skip the step
            // and could loop for ever.
            const std::string top = Label(), next = Label(), end = Label();
            if (n.kids[0]) Statement(*n.kids[0]);
            Place(top);
            if (n.kids[1]) BranchIfFalse(*n.kids[1], end);
            Loop(*n.kids[3], end, next);
            Place(next);
            if (n.kids[2]) {
                Value(*n.kids[2]);
                Emit("popz.v");
            }
            Emit("b " + top);
            Place(end);
            return;
        }
        case N::ForIn: return ForIn(n);
        case N::Return: return Return(n);
        case N::Break:
        case N::Continue: return BreakOrContinue(n);
        case N::Throw:
            Value(*n.kids[0]);
            // The call is treated like any other and its result dropped, which keeps the stack
            // count even in the generated text.
            Emit("call.i @@throw@@, 1");
            Emit("popz.v");
            return;
        case N::Try: return Try(n);
        case N::Switch: return Switch(n);
        default: throw CompileError(n.line, "internal: not a statement");
        }
    }

    // Compiles a loop's body with its two jump targets in force. The tries open now lie outside
    // the loop, so a break or continue leaves them hooked.
    void Loop(const Node& body, const std::string& breakLabel, const std::string& continueLabel)
    {
        m_fn->jumps.push_back({breakLabel, continueLabel, m_fn->tries.size()});
        Statement(body);
        m_fn->jumps.pop_back();
    }

    // Asks an iterator for one name after another until it gives undefined. The iterator and the
    // current name live in temporaries and not on the stack, so the body runs with the stack as it
    // was before the loop.
    void ForIn(const Node& n)
    {
        const std::string top = Label(), done = Label();
        const int32_t iterator = Temp(), name = Temp();
        Value(*n.kids[1]);
        Emit("call.i @@ForInIterator@@, 1");
        StoreTemp(iterator);
        // Undefined and null give no iterator: no turn.
        LoadTemp(iterator);
        Emit("call.i @@typeof@@, 1");
        Emit("push.s \"undefined\"");
        Emit("conv.s.v");
        // Code 14 is === in RelationCode, so this asks whether typeof gave "undefined".
        Emit("set.v.v 14");
        Emit("bt " + done);
        Place(top);
        LoadTemp(iterator);
        Emit("call.i @@ForInIteratorGetNext@@, 1");
        StoreTemp(name);
        LoadTemp(name);
        Emit("call.i @@typeof@@, 1");
        Emit("push.s \"undefined\"");
        Emit("conv.s.v");
        Emit("set.v.v 14");
        Emit("bt " + done);
        const Node& target = *n.kids[0];
        // The target is stored anew on each turn and may be any place that can be assigned, as in
        // for (a.b in o).
        if (target.kind == N::Name) {
            LoadTemp(name);
            Store(Resolve(target.text));
        } else {
            StoreInto(target, [&] { LoadTemp(name); }, false);
        }
        Loop(*n.kids[2], done, top);
        Emit("b " + top);
        Place(done);
        // Stands behind the done label, so the iterator is given back after a break as well as
        // after the last name.
        LoadTemp(iterator);
        Emit("call.i @@ForInIteratorDelete@@, 1");
        Emit("popz.v");
        Free(name);
        Free(iterator);
    }

    // Leaves the try levels from the innermost down to `keep` (each
    // unhooked, its finally block run), as a jump out of them does.
    void LeaveTries(size_t keep)
    {
        // Works on the list itself and puts it back at the end: only the jump leaves the tries,
        // while the code that follows it in the source is still inside them.
        std::vector<TryLevel> saved = m_fn->tries;
        while (m_fn->tries.size() > keep) {
            const TryLevel level = m_fn->tries.back();
            // Taken off before the finally block is compiled. A return inside that block would
            // otherwise find its own level still open and compile the block again without end.
            m_fn->tries.pop_back();
            Emit("call.i @@try_unhook@@, 0");
            Emit("popz.v");
            if (level.finalizer != nullptr) Statement(*level.finalizer);
        }
        m_fn->tries = std::move(saved);
    }

    // Handles three cases: a top level that gives no value evaluates the expression for its
    // effects and exits, a function outside any try returns at once, and one inside a try has to
    // leave the tries first.
    void Return(const Node& n)
    {
        // A script's top level gives its caller the value it returns.
        const bool givesValue = m_fn->literal != nullptr || (m_form == CodeForm::Script && !n.kids.empty());
        if (!givesValue) {
            if (!n.kids.empty()) {
                Value(*n.kids[0]);
                Emit("popz.v");
            }
            LeaveTries(0);
            Emit("exit.i");
            return;
        }
        if (n.kids.empty()) PushUndefined();
        else Value(*n.kids[0]);
        if (m_fn->tries.empty()) {
            Emit("ret.v");
            return;
        }
        // The value is worked out before the finally blocks run and waits in a temporary. In try {
        // return x; } finally { x = 2; } the old x is returned.
        const int32_t t = Temp();
        StoreTemp(t);
        LeaveTries(0);
        LoadTemp(t);
        Free(t);
        Emit("ret.v");
    }

    // Looks outwards for the nearest statement the jump applies to. With a loop inside one try and
    // a second try in its body, the loop noted 1 and 2 are open, so a break unhooks one level and
    // then jumps.
    void BreakOrContinue(const Node& n)
    {
        const bool isBreak = n.kind == N::Break;
        for (auto it = m_fn->jumps.rbegin(); it != m_fn->jumps.rend(); ++it) {
            if (!isBreak && it->continueLabel.empty()) continue;  // a switch
            LeaveTries(it->tries);
            Emit("b " + (isBreak ? it->breakLabel : it->continueLabel));
            return;
        }
        throw CompileError(n.line, isBreak ? "'break' outside a loop or switch" : "'continue' outside a loop");
    }

    // Pushes the two code addresses, the finally part first, and hooks them. A side that is not
    // given is passed as -1.
    void Hook(const std::string& catchTarget, const std::string& finallyTarget)
    {
        if (finallyTarget.empty()) Emit("push.i -1");
        else Emit("push.i @" + finallyTarget);
        Emit("conv.i.v");
        if (catchTarget.empty()) Emit("push.i -1");
        else Emit("push.i @" + catchTarget);
        Emit("conv.i.v");
        Emit("call.i @@try_hook@@, 2");
        Emit("popz.v");
    }
    // Has to be matched one to one with Hook along each path through the code; LeaveTries emits
    // the same pair for jumps.
    void Unhook()
    {
        Emit("call.i @@try_unhook@@, 0");
        Emit("popz.v");
    }

    // try { body } catch (name) { handler }: the handler record is off the
    // stack before the handler runs, and the exception counts as caught.
    void TryCatch(const Node& body, const std::string& name, const Node& handler)
    {
        const std::string caught = Label(), end = Label();
        Hook(caught, "");
        // The level is open only while the body is compiled. A jump in the handler must not unhook
        // a record that is already gone.
        m_fn->tries.push_back({});
        Statement(body);
        m_fn->tries.pop_back();
        Unhook();
        Emit("b " + end);
        Place(caught);
        // The exception lies on the stack at this label. Unhook pushes and drops its own result
        // above it, so StoreTemp then finds the exception on top.
        Unhook();
        const int32_t slot = Temp();
        StoreTemp(slot);
        Emit("call.i @@finish_catch@@, 0");
        Emit("popz.v");
        // The name is visible in the handler only, and it hides a variable of the same name
        // because Resolve looks at catches first.
        m_fn->catches.emplace_back(name, slot);
        const size_t functions = m_pending.size();
        Statement(handler);
        m_fn->catches.pop_back();
        Place(end);
        // A function made in the handler may read the slot later: then it
        // stays taken.
        if (m_pending.size() == functions) Free(slot);
    }

    // try { body } finally { finalizer }: the finally block runs after the
    // body, and after a throw, which it then throws on.
    template <typename Body>
    void TryFinally(const Node& finalizer, Body body)
    {
        // The finally block is generated twice here, for the normal end and for a throw, and once
        // more by LeaveTries for each jump out of the body. Labels are drawn anew each time, so
        // the copies do not clash.
        const std::string thrown = Label(), end = Label();
        Hook("", thrown);
        m_fn->tries.push_back({&finalizer});
        body();
        m_fn->tries.pop_back();
        Unhook();
        Statement(finalizer);
        Emit("b " + end);
        Place(thrown);
        // The exception on the stack is dropped before the block runs, and @@finish_finally@@
        // takes care of throwing on afterwards.
        Emit("popz.v");
        Unhook();
        Statement(finalizer);
        Emit("call.i @@finish_finally@@, 0");
        Emit("popz.v");
        Place(end);
    }

    void Try(const Node& n)
    {
        // With both parts present the catch is nested inside the finally, so that the finally
        // block also runs when the handler itself throws or returns.
        const Node* handler = n.kids[1].get();
        const Node* finalizer = n.kids[2].get();
        if (finalizer == nullptr) return TryCatch(*n.kids[0], n.text, *handler);
        TryFinally(*finalizer, [&] {
            if (handler != nullptr) TryCatch(*n.kids[0], n.text, *handler);
            else Statement(*n.kids[0]);
        });
    }

    // Emits all tests first and then all bodies in a row, so a body without break runs on into the
    // next. The value under test is kept in a temporary, which leaves nothing on the stack for a
    // break or return to clean up.
    void Switch(const Node& n)
    {
        const std::string end = Label();
        const int32_t value = Temp();
        Value(*n.kids[0]);
        StoreTemp(value);
        std::vector<std::string> labels;
        std::string fallback = end;
        for (size_t i = 1; i < n.kids.size(); ++i) {
            labels.push_back(Label());
            const Node& c = *n.kids[i];
            // The default clause has no test and is only noted. It is jumped to after every test
            // has failed, even if it stands first in the source.
            if (!c.kids[0]) {
                fallback = labels.back();
                continue;
            }
            LoadTemp(value);
            Value(*c.kids[0]);
            // Cases compare with code 14, ===, so case "1" does not match the number 1.
            Emit("set.v.v 14");
            Emit("bt " + labels.back());
        }
        Emit("b " + fallback);
        // The empty continue label marks a switch, which BreakOrContinue passes over when it looks
        // for the loop of a continue.
        m_fn->jumps.push_back({end, "", m_fn->tries.size()});
        for (size_t i = 1; i < n.kids.size(); ++i) {
            Place(labels[i - 1]);
            const Node& c = *n.kids[i];
            for (size_t k = 1; k < c.kids.size(); ++k) Statement(*c.kids[k]);
        }
        m_fn->jumps.pop_back();
        Place(end);
        Free(value);
    }

    // --- expressions --------------------------------------------------------

    static int RelationCode(const std::string& op)
    {
        // Returns 0 for an operator that is no relation, which callers use as the test for one.
        // instanceof is absent here because it is compiled as a call.
        static const std::map<std::string, int> kCodes = {{"<", 7},   {">", 8},   {"<=", 9},  {">=", 10}, {"in", 11},
                                                          {"==", 12}, {"!=", 13}, {"===", 14}, {"!==", 15}};
        auto it = kCodes.find(op);
        return it == kCodes.end() ? 0 : it->second;
    }

    // A bool on the stack: the truth of the expression.
    void Condition(const Node& n)
    {
        // A comparison leaves a bool already, so used as a test it needs no conversion to a value
        // and back. The same holds for ! below.
        if (n.kind == N::Binary && RelationCode(n.text) != 0) {
            Value(*n.kids[0]);
            Value(*n.kids[1]);
            Emit("set.v.v " + std::to_string(RelationCode(n.text)));
            return;
        }
        if (n.kind == N::Unary && n.text == "!") {
            Value(*n.kids[0]);
            Emit("not.v variant 1");
            return;
        }
        Value(n);
        // Any other expression is evaluated as a value and then converted to its truth.
        Emit("conv.v.b variant 1");
    }

    void BranchIfFalse(const Node& n, const std::string& label)
    {
        Condition(n);
        Emit("bf " + label);
    }

    // Pushes the children from the last down to first, so the first argument ends on top of the
    // stack: f(a, b) pushes b and then a. The expressions are evaluated in that order too.
    void Arguments(const Node& n, size_t first)
    {
        for (size_t i = n.kids.size(); i-- > first;) Value(*n.kids[i]);
    }

    std::string Count(size_t n) { return std::to_string(n); }

    // Pushes the value of an expression.
    void Value(const Node& n)
    {
        if (n.line > 0) m_line = n.line;
        switch (n.kind) {
        case N::Number: {
            char text[40];
            // Seventeen significant digits are enough for a double to be read back as the same
            // number.
            std::snprintf(text, sizeof text, "%.17g", n.number);
            Emit(std::string("push.d ") + text);
            Emit("conv.d.v");
            return;
        }
        case N::String:
            Emit("push.s " + Quote(n.text));
            Emit("conv.s.v");
            return;
        case N::Regex:
            // Built as new RegExp(pattern, flags) would be: the arguments from last to first, then
            // the constructor, three values in all.
            Emit("push.s " + Quote(n.flags));
            Emit("conv.s.v");
            Emit("push.s " + Quote(n.text));
            Emit("conv.s.v");
            Emit("push.v -11.RegExp");
            Emit("call.i @@new@@, 3");
            return;
        case N::True:
        case N::False:
            Emit(n.kind == N::True ? "push.b true" : "push.b false");
            Emit("conv.b.v");
            return;
        case N::Null: Emit("call.i @@Null@@, 0"); return;
        case N::This: Emit("call.i @@This@@, 0"); return;
        case N::Hole: Emit("push.v -14.0"); return;
        case N::Name: LoadName(n); return;
        case N::Array:
            for (size_t i = n.kids.size(); i-- > 0;) Value(*n.kids[i]);
            Emit("call.i @@NewArray@@, " + Count(n.kids.size()));
            return;
        case N::Object: return Object(n);
        case N::Function: MakeFunction(n.function.get()); return;
        case N::Member:
            Value(*n.kids[0]);
            // -9 goes with a property whose name stands in the instruction and needs only the
            // object on the stack. -10, used for an Index, takes the key from the stack as well,
            // below the object.
            Emit("push.i.e -9");
            Emit("push.v stack." + n.text);
            return;
        case N::Index:
            // Built-in arrays have to be caught before the general case, which would read the
            // variable as a value and then index that.
            if (const std::string builtin = BuiltinArrayOf(*n.kids[0]); !builtin.empty()) {
                ElementIndex(*n.kids[1]);
                Emit("push.v " + builtin + "[]");
                return;
            }
            Value(*n.kids[1]);
            Value(*n.kids[0]);
            Emit("push.i.e -10");
            Emit("push.v stack.key");
            return;
        case N::Call: return Call(n);
        case N::New:
            Arguments(n, 1);
            Value(*n.kids[0]);
            // The count includes the constructor, which is the first child: new X(a, b) has three
            // children and passes 3.
            Emit("call.i @@new@@, " + Count(n.kids.size()));
            return;
        case N::Unary: return Unary(n);
        case N::Update: return Update(n);
        case N::Binary: return Binary(n);
        case N::Logical: {
            const std::string end = Label();
            Value(*n.kids[0]);
            // The test is made on a copy, so the value itself is the result when the right side is
            // skipped: a || b gives a, not true. Otherwise the popz removes it before the right
            // side is pushed, and both ways reach the label with one value.
            Emit("dup.v 0");
            Emit("conv.v.b variant 1");
            Emit((n.text == "&&" ? "bf " : "bt ") + end);
            Emit("popz.v");
            Value(*n.kids[1]);
            Place(end);
            return;
        }
        case N::Conditional: {
            // Only one of the two parts runs, and each leaves one value, so the stack is equally
            // high at the end label on both paths.
            const std::string otherwise = Label(), end = Label();
            BranchIfFalse(*n.kids[0], otherwise);
            Value(*n.kids[1]);
            Emit("b " + end);
            Place(otherwise);
            Value(*n.kids[2]);
            Place(end);
            return;
        }
        case N::Assign: return Assign(n);
        case N::Sequence:
            for (size_t i = 0; i < n.kids.size(); ++i) {
                Value(*n.kids[i]);
                // Each value but the last is dropped.
                if (i + 1 < n.kids.size()) Emit("popz.v");
            }
            return;
        default: throw CompileError(n.line, "internal: not an expression");
        }
    }

    void Object(const Node& n)
    {
        // Accessors of one name make one pair: the getter and the setter
        // given, the other half empty.
        struct Member {
            std::string key;
            const Node* value = nullptr;
            const Node* getter = nullptr;
            const Node* setter = nullptr;
        };
        // Gathers the entries by key before anything is emitted, since a getter and its setter may
        // stand apart in the literal. A key given twice as a plain value keeps one entry with the
        // later value.
        std::vector<Member> members;
        for (const Property& p : n.props) {
            Member* m = nullptr;
            for (Member& existing : members)
                if (existing.key == p.key) m = &existing;
            if (m == nullptr || (p.kind == 0) != (m->value != nullptr)) {
                members.push_back({p.key});
                // Taken again after the push, which may have moved the entries in memory.
                m = &members.back();
            }
            if (p.kind == 0) m->value = p.value.get();
            else if (p.kind == 1) m->getter = p.value.get();
            else m->setter = p.value.get();
        }
        // Members are pushed from last to first, each as its value and then its key, so the first
        // key ends on top.
        for (size_t i = members.size(); i-- > 0;) {
            const Member& m = members[i];
            if (m.value != nullptr) {
                Value(*m.value);
            } else {
                if (m.getter != nullptr) Value(*m.getter);
                else PushUndefined();
                if (m.setter != nullptr) Value(*m.setter);
                else PushUndefined();
                Emit("call.i @@NewProperty@@, 2");
            }
            Emit("push.s " + Quote(m.key));
            Emit("conv.s.v");
        }
        Emit("call.i @@NewObject@@, " + Count(2 * members.size()));
    }

    // Chooses between two kinds of call. A free name that is no script global, or a declared
    // function, is called directly by name. Everything else is a call of a value: the arguments,
    // then the object to serve as this, then the function are pushed, and call.v takes them.
    void Call(const Node& n)
    {
        const Node& callee = *n.kids[0];
        const std::string count = Count(n.kids.size() - 1);
        // For a callee that is not a name any kind other than Free and Declared would do, as it
        // only has to fail the test below.
        const Where::Kind kind = callee.kind == N::Name ? Resolve(callee.text).kind : Where::OwnSlot;
        if ((kind == Where::Free && kScriptGlobals.count(callee.text) == 0 &&
             !(callee.text == "arguments" && m_fn->literal != nullptr) && !IsArgumentArray(callee)) ||
            kind == Where::Declared) {
            Arguments(n, 1);
            Emit("call.i " + callee.text + ", " + count);
            return;
        }
        Arguments(n, 1);
        if (callee.kind == N::Member) {
            Value(*callee.kids[0]);
            // One copy of the object stays as this, and the other is used up by reading the
            // function from it. The object expression is evaluated once.
            Emit("dup.v 0");
            Emit("push.i.e -9");
            Emit("push.v stack." + callee.text);
        } else if (callee.kind == N::Index) {
            // The object is needed twice, as this at the bottom and above the key for reading the
            // element, which a dup cannot arrange. The temporary holds it while the key is
            // evaluated.
            const int32_t object = Temp();
            Value(*callee.kids[0]);
            StoreTemp(object);
            LoadTemp(object);
            Value(*callee.kids[1]);
            LoadTemp(object);
            Emit("push.i.e -10");
            Emit("push.v stack.key");
            Free(object);
        } else {
            // A plain function value has no object in front of it, so the global scope is passed
            // as this.
            Emit("call.i @@GlobalScope@@, 0");
            Value(callee);
        }
        Emit("call.v " + count);
    }

    void Unary(const Node& n)
    {
        const std::string& op = n.text;
        // Has to come before the operand is evaluated, because delete works on the place and not
        // on the value in it.
        if (op == "delete") return Delete(*n.kids[0]);
        if (op == "typeof") {
            Value(*n.kids[0]);
            Emit("call.i @@typeof@@, 1");
            return;
        }
        if (op == "void") {
            Value(*n.kids[0]);
            Emit("popz.v");
            PushUndefined();
            return;
        }
        if (op == "!") {
            Value(*n.kids[0]);
            Emit("not.v variant 1");
            Emit("conv.b.v");
            return;
        }
        Value(*n.kids[0]);
        // What is left is one of -, + and ~. Unary plus is a conversion of the value to a number,
        // and ~ differs from the logical not only in the variant.
        if (op == "-") Emit("neg.v variant 1");
        else if (op == "+") Emit("conv.v.v variant 2");
        else Emit("not.v variant 2");
    }

    void Delete(const Node& target)
    {
        // Handles each form of target and leaves one value in every case. For an operand that is
        // no variable or property, the expression is still evaluated for its effects and the
        // answer is true.
        if (target.kind == N::Index)
            if (const std::string builtin = BuiltinArrayOf(*target.kids[0]); !builtin.empty())
                throw CompileError(target.line,
                                   "an element of " + builtin.substr(builtin.find('.') + 1) + " cannot be deleted");
        if (target.kind == N::Member) {
            Value(*target.kids[0]);
            Emit("push.i.e -9");
            Emit("pop.v.~ stack." + target.text);  // leaves a bool value
        } else if (target.kind == N::Index) {
            Value(*target.kids[1]);
            Value(*target.kids[0]);
            Emit("push.i.e -10");
            Emit("pop.v.~ stack.key");
        } else if (target.kind == N::Name) {
            Value(target);
            Emit("call.i @@delete@@, 1");
        } else {
            Value(target);
            Emit("popz.v");
            Emit("push.b true");
            Emit("conv.b.v");
        }
    }

    static std::string Operator(const std::string& op)
    {
        static const std::map<std::string, std::string> kOps = {
            {"+", "add.v.v variant 1"}, {"-", "sub.v.v variant 1"}, {"*", "mul.v.v variant 1"},
            {"/", "div.v.v variant 1"}, {"%", "mod.v.v variant 1"}, {"&", "and.v.v variant 1"},
            {"|", "or.v.v variant 1"},  {"^", "xor.v.v variant 1"}, {"<<", "shl.v.v variant 1"},
            {">>", "shr.v.v variant 1"}, {">>>", "shr.v.v variant 1, unsigned"}};
        // at throws for an operator missing from the table. The operators that reach this are the
        // arithmetic, bitwise and shift ones, plain or cut from a compound assignment.
        return kOps.at(op);
    }

    void Binary(const Node& n)
    {
        // Relations go through Condition so that their codes are emitted in one place; the bool is
        // then made into a value.
        if (RelationCode(n.text) != 0) {
            Condition(n);
            Emit("conv.b.v");
            return;
        }
        Value(*n.kids[0]);
        Value(*n.kids[1]);
        if (n.text == "instanceof") Emit("call.i @@instanceof@@, 2");
        else Emit(Operator(n.text));
    }

    // Stores the value `push` pushes into a property target; with `keep`
    // the value stays on the stack as the expression's.
    template <typename Push>
    void StoreInto(const Node& target, Push push, bool keep)
    {
        // The value is pushed before the target's object and key are evaluated, and the store
        // instruction expects it underneath them. The copy for keep is made at once, while the
        // value is still on top.
        push();
        if (keep) Emit("dup.v 0");
        const std::string builtin = target.kind == N::Index ? BuiltinArrayOf(*target.kids[0]) : "";
        if (!builtin.empty()) {
            ElementIndex(*target.kids[1]);
            Emit("pop.v.v " + builtin + "[]");
        } else if (target.kind == N::Member) {
            Value(*target.kids[0]);
            Emit("push.i.e -9");
            Emit("pop.v.v stack." + target.text);
        } else {
            Value(*target.kids[1]);
            Value(*target.kids[0]);
            Emit("push.i.e -10");
            Emit("pop.v.v stack.key");
        }
    }

    // For compound assignments and ++/--: the target's object (and key) in
    // temporaries, read once and written once.
    struct Held {
        // -1 means that no temporary was taken, which Release checks. Temp gives numbers from 1
        // up, so the two cannot be confused.
        int32_t object = -1, key = -1;
        std::string builtin;  // an element of this built-in array variable
    };
    // Evaluates the parts of the target once and keeps them. In a[i++] += 1 the element is both
    // read and written, but i may go up only once. A plain name has no parts and gives an empty
    // Held.
    Held Hold(const Node& target)
    {
        Held h;
        if (target.kind == N::Name) return h;
        if (target.kind == N::Index) h.builtin = BuiltinArrayOf(*target.kids[0]);
        if (!h.builtin.empty()) {
            h.key = Temp();
            Value(*target.kids[1]);
            StoreTemp(h.key);
            return h;
        }
        h.object = Temp();
        Value(*target.kids[0]);
        StoreTemp(h.object);
        if (target.kind == N::Index) {
            h.key = Temp();
            Value(*target.kids[1]);
            StoreTemp(h.key);
        }
        return h;
    }
    // Pushes the target's present value and leaves the temporaries as they are, because WriteHeld
    // loads them again.
    void ReadHeld(const Node& target, const Held& h)
    {
        if (target.kind == N::Name) return LoadName(target);
        if (!h.builtin.empty()) {
            LoadTemp(h.key);
            Emit("conv.v.i");
            Emit("push.v " + h.builtin + "[]");
        } else if (target.kind == N::Member) {
            LoadTemp(h.object);
            Emit("push.i.e -9");
            Emit("push.v stack." + target.text);
        } else {
            LoadTemp(h.key);
            LoadTemp(h.object);
            Emit("push.i.e -10");
            Emit("push.v stack.key");
        }
    }
    // Stores the stack top into the held target (consuming it).
    void WriteHeld(const Node& target, const Held& h)
    {
        // Each branch mirrors the one in ReadHeld with a pop in place of the push; a change to one
        // usually needs the same in the other.
        if (target.kind == N::Name) return Store(Resolve(target.text));
        if (!h.builtin.empty()) {
            LoadTemp(h.key);
            Emit("conv.v.i");
            Emit("pop.v.v " + h.builtin + "[]");
        } else if (target.kind == N::Member) {
            LoadTemp(h.object);
            Emit("push.i.e -9");
            Emit("pop.v.v stack." + target.text);
        } else {
            LoadTemp(h.key);
            LoadTemp(h.object);
            Emit("push.i.e -10");
            Emit("pop.v.v stack.key");
        }
    }
    // Call it only after WriteHeld. Were the temporaries freed earlier, the right side of a
    // compound assignment could take the same slots and destroy the held object or key.
    void Release(const Held& h)
    {
        if (h.key >= 0) Free(h.key);
        if (h.object >= 0) Free(h.object);
    }

    // Refuses names that stand for something the runner supplies. A variable the code declares
    // under one of these names is resolved to a slot and passes.
    void CheckAssignable(const Node& target)
    {
        if (IsInstanceName(target)) throw CompileError(target.line, "assignment to '" + target.text + "'");
        if (target.kind == N::Name && target.text == "arguments" && m_fn->literal != nullptr &&
            Resolve(target.text).kind == Where::Free)
            throw CompileError(target.line, "assignment to 'arguments'");
    }

    // An assignment is an expression, so each path leaves a copy of the stored value behind. Where
    // the statement does not need it, Statement drops it.
    void Assign(const Node& n)
    {
        const Node& target = *n.kids[0];
        CheckAssignable(target);
        if (n.text == "=") {
            if (target.kind == N::Name) {
                Value(*n.kids[1]);
                Emit("dup.v 0");
                Store(Resolve(target.text));
            } else {
                StoreInto(target, [&] { Value(*n.kids[1]); }, true);
            }
            return;
        }
        const Held h = Hold(target);
        ReadHeld(target, h);
        Value(*n.kids[1]);
        // Cuts the equals sign off the operator: += becomes + and >>>= becomes >>>.
        Emit(Operator(n.text.substr(0, n.text.size() - 1)));
        Emit("dup.v 0");
        WriteHeld(target, h);
        Release(h);
    }

    void Update(const Node& n)
    {
        const Node& target = *n.kids[0];
        CheckAssignable(target);
        const Held h = Hold(target);
        ReadHeld(target, h);
        // The old value is made a number before it is copied, so x++ on the string "5" gives the
        // number 5 and not the text.
        Emit("conv.v.v variant 2");
        // The place of the copy is the whole difference between the two forms. With x at 5, x++
        // copies before adding and leaves 5, ++x copies after adding and leaves 6, and both store
        // 6.
        if (!n.prefix) Emit("dup.v 0");
        Emit("push.d 1");
        Emit("conv.d.v");
        Emit(n.text == "++" ? "add.v.v variant 1" : "sub.v.v variant 1");
        if (n.prefix) Emit("dup.v 0");
        WriteHeld(target, h);
        Release(h);
    }

    int32_t m_firstScript;
    CodeForm m_form;
    // Used for errors where no node is at hand; CompileFunction sets it to the literal's line
    // before the prologue runs.
    int m_line = 0;  // the source line of the statement or expression being compiled
    // The functions a script declares at its top level, by name.
    std::map<std::string, const FunctionLit*> m_declared;
    // The text of the part being compiled; Run empties it before each function and joins the parts
    // itself.
    std::string m_out;
    int m_lineEmitted = 0;  // the source line the last .line named
    // Not reset between functions, so a label is unique in the whole assembly text.
    int m_labels = 0;
    Function* m_fn = nullptr;
    // Owns the states of all functions until the run ends. They are held by pointer so that m_fn,
    // parent and Pending::function stay valid while the list grows.
    std::vector<std::unique_ptr<Function>> m_functions;
    // A deque because Run holds a reference to one entry while further ones are added. An entry's
    // position is its script index.
    std::deque<Pending> m_pending;
    std::map<const FunctionLit*, int32_t> m_scriptOf;
};

} // namespace

// The view points at a constant table and stays valid for the whole run of the program.
std::span<const BuiltinArrayVariable> BuiltinArrayVariables() { return kBuiltinArrays; }

// Runs the lexer, parser and generator in turn. A mistake in the source does not throw out of
// here: the result then carries only the error, once as full text and once split into line and
// message, and none of the assembly made so far.
CompiledScript CompileScript(std::string_view source, int32_t firstScriptIndex, CodeForm form)
{
    try {
        Parser parser(Lexer(source).Run());
        // Has to live until Run returns, as the generator keeps pointers into the tree. The result
        // holds copies and does not depend on it.
        const std::vector<NodeP> program = parser.Program();
        return Generator(firstScriptIndex, form).Run(program);
    } catch (const CompileError& e) {
        CompiledScript failed;
        failed.error = e.what();
        failed.errorLine = e.line;
        failed.errorMessage = e.message;
        return failed;
    }
}

// Finds the brace that closes a block whose opening brace lies before the text. It goes by tokens,
// so braces in strings, comments and regular expressions do not count. For a = {}; } the inner
// pair is matched off and the result is 8. npos means either that the text ended first, which
// leaves the error outputs alone, or that a token could not be read, which fills them in.
size_t ScriptBlockEnd(std::string_view text, int* errorLine, std::string* error)
{
    try {
        Lexer lexer(text);
        Token previous;
        // Pretends that the opening brace was the last token, so a slash at the very start is read
        // as a regular expression.
        previous.kind = Tok::Punct;
        previous.text = "{";
        int depth = 0;
        for (;;) {
            Token t = lexer.Next(&previous);
            if (t.kind == Tok::End) return std::string_view::npos;
            if (t.kind == Tok::Punct && t.text == "{") ++depth;
            if (t.kind == Tok::Punct && t.text == "}") {
                // The lexer already stands behind the brace, which is one character long, so
                // stepping back by one gives its own offset.
                if (depth == 0) return lexer.Offset() - 1;
                --depth;
            }
            previous = t;
        }
    } catch (const CompileError& e) {
        if (errorLine != nullptr) *errorLine = e.line;
        if (error != nullptr) *error = e.message;
        return std::string_view::npos;
    }
}

}  // namespace gamedata

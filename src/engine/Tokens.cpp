#include "engine/Tokens.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "engine/Error.h"

namespace engine::detail {

namespace {

bool isWordStart(char c) { return isAlpha(c) || c == '_' || (c & 0x80); }
bool isWordChar(char c) { return isWordStart(c) || isDigit(c) || c == '$'; }

}  // namespace

std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> out;
    size_t i = 0, n = sql.size();
    out.reserve(n / 3 + 4);   // statements of the system average four characters a token
    auto push = [&](TokenKind k, size_t start) { out.push_back({k, sql.substr(start, i - start)}); };
    while (i < n) {
        const size_t start = i;
        const char c = sql[i];
        if (isSpace(c)) {
            while (i < n && isSpace(sql[i])) ++i;
            push(TokenKind::Space, start);
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
            push(TokenKind::Comment, start);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) throw Error("Unterminated comment in SQL", Error::kSyntax, std::string(sql));
            i = end + 2;
            push(TokenKind::Comment, start);
        } else if (c == '\'' || c == '"' || c == '`') {
            ++i;
            for (;;) {
                if (i >= n) {
                    throw Error(std::string("Unterminated ") + (c == '\'' ? "string literal" : "quoted name") +
                                    " near: " + std::string(sql.substr(start, 30)),
                                Error::kSyntax, std::string(sql));
                }
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            push(c == '\'' ? TokenKind::String : TokenKind::QuotedName, start);
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(sql[i])) ++i;
            push(TokenKind::Word, start);
        } else if (isDigit(c) ||
                   (c == '.' && i + 1 < n && isDigit(sql[i + 1]))) {
            while (i < n && (isDigit(sql[i]) || sql[i] == '.')) ++i;
            if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
                size_t j = i + 1;
                if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
                if (j < n && isDigit(sql[j])) {
                    i = j;
                    while (i < n && isDigit(sql[i])) ++i;
                }
            }
            push(TokenKind::Number, start);
        } else if ((c == ':' || c == '@' || c == '$') && i + 1 < n && isWordStart(sql[i + 1])) {
            ++i;
            while (i < n && isWordChar(sql[i])) ++i;
            push(TokenKind::Param, start);
        } else if (c == '?') {
            ++i;
            while (i < n && isDigit(sql[i])) ++i;
            push(TokenKind::Param, start);
        } else {
            static constexpr std::string_view twoChar[] = {"<=", ">=", "<>", "!=", "==", "||", "<<", ">>"};
            i += 1;
            if (i < n) {
                for (auto op : twoChar) {
                    if (sql.substr(start, 2) == op) { i = start + 2; break; }
                }
            }
            push(TokenKind::Punct, start);
        }
    }
    return out;
}

namespace {

// True when nothing but white space lies between p and the end.
bool blankFrom(std::string_view s, size_t p) {
    while (p < s.size() && isSpace(s[p])) ++p;
    return p == s.size();
}

// A word after which an expression may stand: AND, OR, NOT, LIKE, GLOB, BETWEEN, IS, WHEN, THEN,
// ELSE, CASE, ESCAPE, WHERE, HAVING, ON.
bool isValueWord(std::string_view w) {
    switch (w.size()) {
        case 2: return iequals(w, "OR") || iequals(w, "IS") || iequals(w, "ON");
        case 3: return iequals(w, "AND") || iequals(w, "NOT");
        case 4:
            return iequals(w, "LIKE") || iequals(w, "GLOB") || iequals(w, "WHEN") || iequals(w, "THEN") ||
                   iequals(w, "ELSE") || iequals(w, "CASE");
        case 5: return iequals(w, "WHERE");
        case 6: return iequals(w, "ESCAPE") || iequals(w, "HAVING");
        case 7: return iequals(w, "BETWEEN");
        default: return false;
    }
}

// One piece of a statement as parameterize reads it; white space and comments lie between.
enum class Lex {
    End,
    Refused,   // a parameter of the text's own, a blob, an unterminated string, name or comment
    String,
    Number,
    Word,
    Name,      // "quoted", `quoted` or [bracketed]
    Punct,     // one character
};

struct Lexeme {
    Lex kind = Lex::End;
    size_t from = 0, to = 0;
    bool doubled = false;   // String: holds a doubled quote
    bool whole = false;     // Number: digits only
    bool plain = false;     // Number: no word character run on to it, so SQLite reads it as a number
};

Lexeme lexeme(std::string_view sql, size_t i) {
    const size_t n = sql.size();
    Lexeme x;
    for (;;) {
        while (i < n && isSpace(sql[i])) ++i;
        if (i + 1 < n && sql[i] == '-' && sql[i + 1] == '-') {
            const size_t eol = sql.find('\n', i);
            i = eol == std::string_view::npos ? n : eol;
        } else if (i + 1 < n && sql[i] == '/' && sql[i + 1] == '*') {
            const size_t close = sql.find("*/", i + 2);
            if (close == std::string_view::npos) {
                x.kind = Lex::Refused;
                return x;
            }
            i = close + 2;
        } else {
            break;
        }
    }
    x.from = i;
    if (i >= n) {
        x.to = n;
        return x;
    }
    const char c = sql[i];
    size_t j = i + 1;
    if (c == '\'' || c == '"' || c == '`') {
        // The closing quote is the first one that is not doubled.
        for (;; j += 2) {
            j = sql.find(c, j);
            if (j == std::string_view::npos) {
                x.kind = Lex::Refused;
                return x;
            }
            if (j + 1 >= n || sql[j + 1] != c) break;
            x.doubled = true;
        }
        x.kind = c == '\'' ? Lex::String : Lex::Name;
        ++j;
    } else if (c == '[') {
        j = sql.find(']', j);
        if (j == std::string_view::npos) {
            x.kind = Lex::Refused;
            return x;
        }
        x.kind = Lex::Name;
        ++j;
    } else if (isDigit(c) || (c == '.' && j < n && isDigit(sql[j]))) {
        j = i;
        x.whole = true;
        while (j < n && isDigit(sql[j])) ++j;
        if (j < n && sql[j] == '.') {
            x.whole = false;
            ++j;
            while (j < n && isDigit(sql[j])) ++j;
        }
        if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
            x.whole = false;
            ++j;
            if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
            if (j >= n || !isDigit(sql[j])) {   // SQLite's to refuse
                x.kind = Lex::Refused;
                return x;
            }
            while (j < n && isDigit(sql[j])) ++j;
        }
        x.kind = Lex::Number;
        x.plain = j >= n || !isWordChar(sql[j]);
    } else if (isWordStart(c)) {
        while (j < n && isWordChar(sql[j])) ++j;
        x.kind = (j == i + 1 && j < n && sql[j] == '\'' && (c == 'x' || c == 'X')) ? Lex::Refused : Lex::Word;
    } else if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') {
        x.kind = Lex::Refused;
    } else {
        x.kind = Lex::Punct;
    }
    x.to = j;
    return x;
}

// More values than the oldest limit of SQLite's parameters: the text runs as it is.
constexpr size_t kMaxValues = 999;

}  // namespace

// Statements of many sessions differ only in their values (a login, a day, a project, a moment),
// so their literals are taken out as parameters @hw1, @hw2 … and they share one prepared
// statement. The values are bound as SQLite would read the literals: a string as text, a whole
// number that fits 64 bits as an integer. What SQLite reads in ways a bound value cannot repeat
// stays in the text: numbers with a fraction or an exponent (SQLite's own conversion differs from
// strtod's in the last bit of some), numbers beyond 64 bits (SQLite reads them as reals), hex
// numbers, blobs, NULL and the words TRUE and FALSE. A minus sign stays in the text before the
// value it negates (-@hw1 is exactly the integer the literal gives).
//
// Where literals move:
// - a single SELECT: strings after its first WHERE in places where an expression stands (after
//   an operator, "(", ",", or a keyword such as AND or LIKE), and whole numbers compared there;
// - INSERT INTO t [(columns)] VALUES (…)[, (…)]: strings where an expression stands inside the
//   rows, whole numbers as items of a row or after an operator;
// - UPDATE t SET c = …[, …] [WHERE …]: strings where an expression stands in the assignments and
//   the condition, whole numbers after an operator or such a keyword.
// False, with nothing taken out, for any other text: several statements, parameters of its own,
// INSERT OR …, INSERT … SELECT or DEFAULT VALUES, an upsert, RETURNING, UPDATE … FROM, ORDER BY or
// LIMIT, row-value assignments, and sub-selects in a write.
bool parameterize(std::string_view sql, std::string& out, std::vector<Value>& values,
                  std::vector<std::pair<size_t, size_t>>* taken) {
    enum class Shape { Select, Insert, Update };
    // Insert: Head … VALUES RowStart ( Row ) RowEnd , RowStart …
    // Update: Column = Set , Column = Set … WHERE Where
    enum class Phase { Head, RowStart, Row, RowEnd, Column, Assign, Set, Where };
    auto text = [&](const Lexeme& x) { return sql.substr(x.from, x.to - x.from); };
    auto isKeyword = [&](const Lexeme& x, std::string_view w) { return x.kind == Lex::Word && iequals(text(x), w); };
    auto isNamed = [](const Lexeme& x) { return x.kind == Lex::Word || x.kind == Lex::Name || x.kind == Lex::String; };

    Lexeme x = lexeme(sql, 0);
    Shape shape;
    Phase phase = Phase::Where;
    if (isKeyword(x, "SELECT")) {
        shape = Shape::Select;
    } else if (isKeyword(x, "INSERT")) {
        shape = Shape::Insert;
        x = lexeme(sql, x.to);
        if (!isKeyword(x, "INTO")) return false;
        phase = Phase::Head;
    } else if (isKeyword(x, "UPDATE")) {
        shape = Shape::Update;
        x = lexeme(sql, x.to);
        if (!isNamed(x)) return false;
        x = lexeme(sql, x.to);
        if (x.kind == Lex::Punct && sql[x.from] == '.') {
            x = lexeme(sql, x.to);
            if (!isNamed(x)) return false;
            x = lexeme(sql, x.to);
        }
        if (!isKeyword(x, "SET")) return false;
        phase = Phase::Column;
    } else {
        return false;
    }
    out.clear();
    values.clear();
    if (taken) taken->clear();
    const size_t n = sql.size();
    size_t copied = 0;
    auto take = [&](const Lexeme& at, Value v) {
        if (values.empty()) out.reserve(n + 16);
        out.append(sql, copied, at.from - copied);
        values.push_back(std::move(v));
        out += "@hw";
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, values.size());
        out.append(digits, r.ptr);
        if (taken) taken->emplace_back(at.from, at.to);
        copied = at.to;
    };

    bool afterWhere = false;     // Select
    bool valuePlace = false;     // the previous lexeme lets an expression follow
    bool numberPlace = false;    // … and a number there is a value to take
    int depth = 0;
    for (size_t i = x.to;;) {
        x = lexeme(sql, i);
        if (x.kind == Lex::Refused) return false;
        if (x.kind == Lex::End) break;
        i = x.to;
        const bool taking = shape == Shape::Select ? afterWhere
                            : shape == Shape::Insert ? phase == Phase::Row
                                                     : phase == Phase::Set || phase == Phase::Where;
        bool nextValue = false, nextNumber = false;
        if (x.kind == Lex::Punct) {
            const char c = sql[x.from];
            if (c == ';') {
                if (!blankFrom(sql, i)) return false;
                break;
            }
            if (c == '(') ++depth;
            if (c == ')' && --depth < 0) return false;
            switch (phase) {
                case Phase::RowStart:
                    if (c != '(') return false;
                    phase = Phase::Row;
                    break;
                case Phase::Row:
                    if (depth == 0) phase = Phase::RowEnd;
                    break;
                case Phase::RowEnd:
                    if (c != ',') return false;
                    phase = Phase::RowStart;
                    break;
                case Phase::Column: return false;
                case Phase::Assign:
                    if (c != '=') return false;
                    phase = Phase::Set;
                    break;
                case Phase::Set:
                    if (c == ',' && depth == 0) phase = Phase::Column;
                    break;
                default: break;
            }
            nextValue = c == '=' || c == '<' || c == '>' || c == '(' || c == ',' || c == '+' || c == '-' ||
                        c == '*' || c == '/' || c == '|' || c == '%';
            if (shape == Shape::Select) {
                nextNumber = c == '=' || c == '<' || c == '>';
            } else {
                // After "(" or "," only as an item of a row: the sizes in CAST(x AS VARCHAR(10))
                // are no values.
                const bool item = c == '(' || c == ',';
                nextNumber = item ? phase == Phase::Row && depth == 1 : nextValue;
            }
        } else if (x.kind == Lex::Word) {
            const std::string_view w = text(x);
            if (shape != Shape::Select && iequals(w, "SELECT")) return false;
            switch (phase) {
                case Phase::Head:
                    if (iequals(w, "DEFAULT")) return false;
                    if (depth == 0 && iequals(w, "VALUES")) phase = Phase::RowStart;
                    break;
                case Phase::RowStart:
                case Phase::RowEnd:
                case Phase::Assign: return false;
                case Phase::Column: phase = Phase::Assign; break;
                case Phase::Set:
                case Phase::Where:
                    if (shape != Shape::Update) break;
                    if (iequals(w, "FROM")) return false;
                    if (depth == 0 && (iequals(w, "RETURNING") || iequals(w, "ORDER") || iequals(w, "LIMIT"))) {
                        return false;
                    }
                    if (depth == 0 && phase == Phase::Set && iequals(w, "WHERE")) phase = Phase::Where;
                    break;
                default: break;
            }
            if (iequals(w, "WHERE")) afterWhere = true;
            nextValue = isValueWord(w);
            nextNumber = shape != Shape::Select && nextValue;
        } else {
            // A name, a string or a number.
            switch (phase) {
                case Phase::RowStart:
                case Phase::RowEnd:
                case Phase::Assign: return false;
                case Phase::Column:
                    if (x.kind != Lex::Name) return false;
                    phase = Phase::Assign;
                    break;
                default: break;
            }
            if (taking && valuePlace && x.kind == Lex::String) {
                if (values.size() >= kMaxValues) return false;
                const std::string_view inner = sql.substr(x.from + 1, x.to - x.from - 2);
                std::string s;
                if (!x.doubled) {
                    s.assign(inner);
                } else {
                    s.reserve(inner.size());
                    for (size_t k = 0; k < inner.size(); ++k) {
                        s += inner[k];
                        if (inner[k] == '\'') ++k;
                    }
                }
                take(x, Value(std::move(s)));
            } else if (taking && numberPlace && x.kind == Lex::Number && x.whole && x.plain) {
                std::int64_t v = 0;
                const auto r = std::from_chars(sql.data() + x.from, sql.data() + x.to, v);
                // Beyond 64 bits SQLite reads a real: the literal stays for SQLite to read.
                if (r.ec == std::errc() && r.ptr == sql.data() + x.to) {
                    if (values.size() >= kMaxValues) return false;
                    take(x, Value(static_cast<long long>(v)));
                }
            }
        }
        valuePlace = nextValue;
        numberPlace = nextNumber;
    }
    if (shape == Shape::Insert && phase != Phase::RowEnd) return false;
    if (shape == Shape::Update && phase != Phase::Set && phase != Phase::Where) return false;
    if (values.empty()) return false;
    out.append(sql, copied, std::string_view::npos);
    return true;
}

namespace {

bool plainNumber(std::string_view t) {
    if (t.empty() || t.size() > 15) return false;
    for (char c : t) {
        if (!isDigit(c)) return false;
    }
    return true;
}

}  // namespace

bool isLiteralSlot(const Token& t) {
    return t.kind == TokenKind::String || (t.kind == TokenKind::Number && plainNumber(t.text));
}

// Reads the text as tokenize does, token by token, without keeping the tokens.
bool scanLiterals(std::string_view sql, std::string& key, std::vector<std::pair<size_t, size_t>>& slots) {
    key.clear();
    slots.clear();
    for (const char c : sql) {
        if (static_cast<unsigned char>(c) <= 2) return false;
    }
    key.reserve(sql.size());
    const size_t n = sql.size();
    size_t i = 0, copied = 0;
    auto slot = [&](size_t from, size_t to, char mark) {
        key.append(sql, copied, from - copied);
        key += mark;
        slots.emplace_back(from, to);
        copied = to;
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const size_t eol = sql.find('\n', i);
            i = eol == std::string_view::npos ? n : eol;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) return false;
            i = end + 2;
        } else if (c == '\'' || c == '"' || c == '`') {
            size_t j = i + 1;
            for (;;) {
                j = sql.find(c, j);
                if (j == std::string_view::npos) return false;
                if (j + 1 < n && sql[j + 1] == c) {
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            if (c == '\'') slot(i, j, '\x01');
            i = j;
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(sql[i])) ++i;
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(sql[i + 1]))) {
            size_t j = i;
            while (j < n && (isDigit(sql[j]) || sql[j] == '.')) ++j;
            if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
                size_t k = j + 1;
                if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
                if (k < n && isDigit(sql[k])) {
                    j = k;
                    while (j < n && isDigit(sql[j])) ++j;
                }
            }
            if (plainNumber(sql.substr(i, j - i))) slot(i, j, '\x02');
            i = j;
        } else if ((c == ':' || c == '@' || c == '$') && i + 1 < n && isWordStart(sql[i + 1])) {
            ++i;
            while (i < n && isWordChar(sql[i])) ++i;
        } else if (c == '?') {
            ++i;
            while (i < n && isDigit(sql[i])) ++i;
        } else {
            ++i;   // white space, or a punctuation character (the two-character ones hold only such)
        }
    }
    key.append(sql, copied, std::string_view::npos);
    return true;
}

bool isWord(const Token& t, std::string_view upperKeyword) {
    return t.kind == TokenKind::Word && iequals(t.text, upperKeyword);
}

std::string nameOf(const Token& t) {
    if (t.kind != TokenKind::QuotedName && t.kind != TokenKind::String) return std::string(t.text);
    const char q = t.text.front();
    const std::string_view inner = t.text.substr(1, t.text.size() >= 2 ? t.text.size() - 2 : 0);
    std::string out;
    out.reserve(inner.size());
    for (size_t i = 0; i < inner.size();) {
        // Runs between doubled quotes are copied whole.
        const size_t quote = inner.find(q, i);
        if (quote == std::string_view::npos) {
            out.append(inner, i, std::string_view::npos);
            break;
        }
        out.append(inner, i, quote + 1 - i);
        i = quote + 2;
    }
    return out;
}

std::string quoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

}  // namespace engine::detail

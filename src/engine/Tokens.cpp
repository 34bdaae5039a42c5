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

}  // namespace

// Statements of many sessions differ only in their values (a login, a day, a project): a single
// SELECT has the string literals after its first WHERE, and the numbers compared there, taken
// out as parameters @hw1, @hw2, … so that they share one prepared statement. Only literals in
// places where an expression stands (after an operator, "(", ",", or a keyword such as AND or
// LIKE) move; the values are bound as SQLite reads the literals. False, with nothing changed, for
// any other text (several statements, parameters of its own).
bool parameterize(std::string_view sql, std::string& out, std::vector<Value>& values,
                  std::vector<std::pair<size_t, size_t>>* taken) {
    const size_t n = sql.size();
    size_t i = 0;
    while (i < n && isSpace(sql[i])) ++i;
    if (n - i < 6 || !iequals(sql.substr(i, 6), "SELECT")) return false;
    out.clear();
    values.clear();
    if (taken) taken->clear();
    bool afterWhere = false;
    bool valuePlace = false;   // the previous token lets an expression follow
    char lastPunct = 0;
    size_t copied = 0;
    auto take = [&](size_t from, size_t to, Value v) {
        if (values.empty()) out.reserve(n + 16);
        out.append(sql, copied, from - copied);
        values.push_back(std::move(v));
        out += "@hw";
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, values.size());
        out.append(digits, r.ptr);
        if (taken) taken->emplace_back(from, to);
        copied = to;
    };
    while (i < n) {
        const char c = sql[i];
        if (isSpace(c)) {
            ++i;
        } else if (c == '\'') {
            // The closing quote is the first one that is not doubled.
            size_t j = i + 1;
            bool doubled = false;
            for (;; j += 2) {
                j = sql.find('\'', j);
                if (j == std::string_view::npos) return false;
                if (j + 1 >= n || sql[j + 1] != '\'') break;
                doubled = true;
            }
            if (afterWhere && valuePlace) {
                std::string text;
                if (!doubled) {
                    text.assign(sql, i + 1, j - i - 1);
                } else {
                    text.reserve(j - i - 1);
                    for (size_t k = i + 1; k < j; ++k) {
                        text += sql[k];
                        if (sql[k] == '\'') ++k;
                    }
                }
                take(i, j + 1, Value(std::move(text)));
            }
            i = j + 1;
            valuePlace = false;
            lastPunct = 0;
        } else if (c == '"' || c == '`' || c == '[') {
            const size_t j = sql.find(c == '[' ? ']' : c, i + 1);
            if (j == std::string_view::npos) return false;
            i = j + 1;
            valuePlace = false;
            lastPunct = 0;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const size_t eol = sql.find('\n', i);
            i = eol == std::string_view::npos ? n : eol;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t close = sql.find("*/", i + 2);
            if (close == std::string_view::npos) return false;
            i = close + 2;
        } else if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') {
            return false;
        } else if (c == ';') {
            if (!blankFrom(sql, i + 1)) return false;
            break;
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(sql[i + 1]))) {
            size_t j = i;
            bool whole = true;
            while (j < n && isDigit(sql[j])) ++j;
            if (j < n && sql[j] == '.') {
                whole = false;
                ++j;
                while (j < n && isDigit(sql[j])) ++j;
            }
            if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
                whole = false;
                ++j;
                if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
                if (j >= n || !isDigit(sql[j])) return false;   // SQLite's to refuse
                while (j < n && isDigit(sql[j])) ++j;
            }
            const bool plain = j >= n || !(isAlnum(sql[j]) || sql[j] == '_');
            // A number with a fraction or an exponent stays for SQLite to read: its conversion
            // differs from strtod's in the last bit of some (78824.126038978).
            if (afterWhere && plain && whole && (lastPunct == '=' || lastPunct == '<' || lastPunct == '>') &&
                j - i < 16) {
                const std::string number(sql.substr(i, j - i));
                take(i, j, Value(static_cast<long long>(std::strtoll(number.c_str(), nullptr, 10))));
            }
            i = j;
            valuePlace = false;
            lastPunct = 0;
        } else if (isAlpha(c) || c == '_') {
            size_t j = i;
            while (j < n && (isAlnum(sql[j]) || sql[j] == '_' || sql[j] == '$')) ++j;
            const std::string_view word = sql.substr(i, j - i);
            if (j < n && sql[j] == '\'' && (word == "x" || word == "X")) return false;   // a blob literal
            if (iequals(word, "WHERE")) afterWhere = true;
            valuePlace = isValueWord(word);
            i = j;
            lastPunct = 0;
        } else {
            valuePlace = c == '=' || c == '<' || c == '>' || c == '(' || c == ',' || c == '+' || c == '-' ||
                         c == '*' || c == '/' || c == '|' || c == '%';
            lastPunct = c;
            ++i;
        }
    }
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

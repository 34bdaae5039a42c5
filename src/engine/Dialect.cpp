#include "engine/Dialect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "engine/Error.h"
#include "engine/Tokens.h"

namespace engine {

using detail::Token;
using detail::TokenKind;
using detail::isWord;

// ---------------------------------------------------------------------------------------------
// Date-time texts

namespace detail {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of the counted year.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, which keeps the year
    // of the era within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February month 11. The -3 wraps in unsigned arithmetic and still
    // gives the right sum: for m = 12 the month is 9, and (153 * 9 + 2) / 5 = 275 days precede
    // December.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves the origin from 0000-03-01 to
    // 1970-01-01. For 1899-12-30 this is 4 * 146097 + 109511 - 719468 = -25569.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil: it shifts back to the March-based count, splits off the 400-year
// era, then finds year, day of year and month in turn.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The divisions take out the leap days passed so far, so that dividing by 365 cannot run into
    // the next year on the last day of a leap year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted in the previous year, so the year is put right once the
    // month is known.
    y += m <= 2;
}

// Constant-initialised, so that other units' globals may convert dates at start-up.
constexpr std::int64_t kEpochDays = daysFromCivil(1899, 12, 30);

// Reads exactly count decimal digits at pos. A range past the end of the text gives false before
// any character is read; signs and blanks are refused. On failure out may hold a partial value.
bool digits(std::string_view s, size_t pos, size_t count, int& out) {
    if (pos + count > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Division that rounds towards minus infinity, where the built-in one rounds towards zero:
// floorDiv(-1, 1000) is -1, not 0. Moments before 1899-12-30 need this to land on the right day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Accepts "YYYY-MM-DD", optionally followed by a blank or "T" and "HH:MM", then ":SS", then "."
// with one to three digits. Trailing blanks are ignored, anything else gives false, and ms is
// written only on success. The result counts milliseconds from 1899-12-30 and is negative before
// it.
bool parseStampMs(std::string_view s, std::int64_t& ms) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    int y, mo, d, h = 0, mi = 0, sec = 0, milli = 0;
    // The order of the tests matters: the length is checked before s[4] and s[7] are read, since
    // four digits alone prove only four characters.
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    size_t p = 10;
    if (p < s.size()) {
        if (s[p] != ' ' && s[p] != 'T') return false;
        // The index p + 3 is compared with the length before it is read, because the two digits of
        // the hour may be the last characters of the text.
        if (!digits(s, p + 1, 2, h) || p + 3 >= s.size() || s[p + 3] != ':' || !digits(s, p + 4, 2, mi)) return false;
        p += 6;
        if (p < s.size()) {
            if (s[p] != ':' || !digits(s, p + 1, 2, sec)) return false;
            p += 3;
            if (p < s.size()) {
                if (s[p] != '.') return false;
                size_t n = s.size() - p - 1;
                if (n < 1 || n > 3 || !digits(s, p + 1, n, milli)) return false;
                // Fewer than three digits are a decimal fraction, not a count: ".5" is scaled to
                // 500 and ".25" to 250.
                for (size_t k = n; k < 3; ++k) milli *= 10;
            }
        }
        if (h > 23 || mi > 59 || sec > 59) return false;
    }
    const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kEpochDays;
    // "1900-01-01 12:00" gives 2 days plus 43200000 milliseconds. The 1000LL makes the product
    // with the seconds 64 bits wide.
    ms = days * kMsPerDay + ((h * 60 + mi) * 60 + sec) * 1000LL + milli;
    return true;
}

std::string stampText(std::int64_t ms, bool dateOnly) {
    const std::int64_t days = floorDiv(ms, kMsPerDay);
    std::int64_t rest = ms - days * kMsPerDay;
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days + kEpochDays, y, m, d);
    if (y >= 0 && y <= 9999) {
        // The usual years, written without the cost of printf: every timestamp literal of every
        // statement comes through here.
        char buf[23];
        auto put = [&buf](size_t at, std::int64_t v, int width) {
            for (int k = width - 1; k >= 0; --k, v /= 10) buf[at + static_cast<size_t>(k)] = static_cast<char>('0' + v % 10);
        };
        put(0, y, 4);
        buf[4] = '-';
        put(5, m, 2);
        buf[7] = '-';
        put(8, d, 2);
        if (dateOnly) return std::string(buf, 10);
        const std::int64_t milli = rest % 1000;
        rest /= 1000;
        buf[10] = ' ';
        put(11, rest / 3600, 2);
        buf[13] = ':';
        put(14, rest / 60 % 60, 2);
        buf[16] = ':';
        put(17, rest % 60, 2);
        buf[19] = '.';
        put(20, milli, 3);
        return std::string(buf, 23);
    }
    char buf[96];
    if (dateOnly) {
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    } else {
        const int milli = static_cast<int>(rest % 1000);
        rest /= 1000;
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02d:%02d:%02d.%03d", static_cast<long long>(y), m, d,
                      static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60),
                      milli);
    }
    return buf;
}

// A fraction of a day is seldom exact in binary, so the product is rounded to the nearest
// millisecond; truncating could turn 12:00:00.000 into 11:59:59.999.
std::int64_t daysToMs(double days) { return std::llround(days * static_cast<double>(kMsPerDay)); }

}  // namespace detail

// Both texts go through whole milliseconds first, so a value less than half a millisecond before
// midnight shows as the next day in either of them.
std::string dateTimeText(double days) { return detail::stampText(detail::daysToMs(days), false); }
std::string dateText(double days) { return detail::stampText(detail::daysToMs(days), true); }

// On a text that parseStampMs refuses, days keeps the value it had.
bool parseDateTimeText(const std::string& text, double& days) {
    std::int64_t ms;
    if (!detail::parseStampMs(text, ms)) return false;
    days = static_cast<double>(ms) / static_cast<double>(detail::kMsPerDay);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Translation

namespace {

// Which engine function takes the place of an interval cast.
struct IntervalUnit {
    std::string_view word;
    std::string_view function;
};
// Used for CAST((a-b) SECOND AS type) and the same with MSECOND. SQLite gets a call of the
// function with a and b as arguments; for PostgreSQL only the word counts, as rewriteCast writes
// the arithmetic itself.
constexpr IntervalUnit kIntervalUnits[] = {{"SECOND", "hw_seconds"}, {"MSECOND", "hw_mseconds"}};

// Casts to types SQLite lacks, and the function that computes them from the stored texts.
struct CastTarget {
    // The fieldType is not part of the SQL: rewriteCast notes it as a type hint under the alias
    // that follows the cast, if there is one.
    std::string_view type;
    std::string_view function;
    FieldType fieldType;
};
constexpr CastTarget kCastTargets[] = {{"DATE", "hw_date", FieldType::Date},
                                       {"TIMESTAMP", "hw_timestamp", FieldType::DateTime}};

// The catalog of tables as SQLite sees it, joined with the versions the engine keeps.
constexpr std::string_view kInformationTables =
    "(SELECT m.name AS Name, COALESCE(c.Version, 0) AS Version, 0 AS Encrypted FROM sqlite_schema m "
    "LEFT JOIN hw_catalog c ON c.Name = m.name COLLATE NOCASE WHERE m.type = 'table' AND "
    "m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND m.name <> 'hw_catalog') AS Tables";

// The same catalog on PostgreSQL: the tables of the current schema with the spellings and
// versions that the engine keeps in hw_catalog.
constexpr std::string_view kInformationTablesPg =
    "(SELECT COALESCE(k.spelling, t.tablename) AS Name, CAST(COALESCE(k.version, 0) AS DOUBLE PRECISION) AS Version, "
    "FALSE AS Encrypted FROM pg_tables t LEFT JOIN hw_catalog k ON k.name = t.tablename "
    "WHERE t.schemaname = current_schema() AND t.tablename NOT LIKE 'hw\\_%') AS Tables";

// A literal of the statement written into a translation as the mark \x01 (see Dialect::Form).
struct Mark {
    size_t offset;   // of the literal in the statement text
    enum class As : char { Itself, Timestamp, Date } as;
};

class Rewriter {
public:
    Rewriter(const std::vector<Token>& tokens, const std::string& sql, Translation& tr, SqlTarget target)
        : t_(tokens), sql_(sql), tr_(tr), pg_(target == SqlTarget::PostgreSql) {}

    // Literals are written as marks, recorded in `marks` in the order written (SQLite only).
    void setMarks(std::vector<Mark>* marks) { marks_ = marks; }

    bool pg() const { return pg_; }
    // Column definitions follow (CREATE TABLE, ALTER TABLE): types are written for the target.
    void setDefinitions(bool on) { ddl_ = on; }

    // A table, column or index name as the target spells it: PostgreSQL folds names to lower case,
    // so quoted names are folded too and every spelling of a name meets the same object.
    std::string name(const Token& tok) const {
        // Unquoted words are left alone, because PostgreSQL folds those itself.
        if (!pg_ || tok.kind != TokenKind::QuotedName) return std::string(tok.text);
        return detail::quoteName(lower(detail::nameOf(tok)));
    }

    static std::string lower(std::string s) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes of UTF-8 text have where char is signed.
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // Finds the first token at or after i that is neither blank nor comment. When i already lies
    // beyond end it comes back unchanged, so a caller must test the result with "< end" or use a
    // bounds-checked helper such as isPunct, not compare it with end alone.
    size_t next(size_t i, size_t end) const {
        while (i < end && (t_[i].kind == TokenKind::Space || t_[i].kind == TokenKind::Comment)) ++i;
        return i;
    }

    // False beyond the range, so the result of next can be passed in without a test of its own.
    bool isPunct(size_t i, size_t end, char c) const {
        return i < end && t_[i].kind == TokenKind::Punct && t_[i].text.size() == 1 && t_[i].text[0] == c;
    }

    bool isName(size_t i, size_t end) const {
        return i < end && (t_[i].kind == TokenKind::Word || t_[i].kind == TokenKind::QuotedName);
    }

    // An index beyond the last token is allowed and reads as "end of statement", which lets
    // callers pass on whatever next returned.
    [[noreturn]] void fail(size_t i, const std::string& what) const {
        const std::string token = i < t_.size() ? std::string(t_[i].text) : std::string("end of statement");
        throw Error(what + " '" + token + "' in: " + sql_, Error::kSyntax, sql_);
    }

    // The token at open must be the opening parenthesis. Returns the index of the one that closes
    // it, counting nested pairs, and throws if the range ends first, so callers need no failure
    // case.
    size_t matchParen(size_t open, size_t end) const {
        int depth = 0;
        for (size_t i = open; i < end; ++i) {
            if (isPunct(i, end, '(')) ++depth;
            if (isPunct(i, end, ')') && --depth == 0) return i;
        }
        fail(open, "Unbalanced parenthesis at");
    }

    std::string literal(size_t str, bool dateOnly) const {
        const std::string text = detail::nameOf(t_[str]);   // removes the quotes, undoubles ''
        std::int64_t ms;
        if (!detail::parseStampMs(text, ms)) fail(str, std::string("Invalid ") + (dateOnly ? "DATE" : "TIMESTAMP") + " literal");
        if (marks_) {
            marks_->push_back({offsetOf(str), dateOnly ? Mark::As::Date : Mark::As::Timestamp});
            return "\x01";
        }
        std::string out;
        out.reserve(32);
        out += '\'';
        out += detail::stampText(ms, dateOnly);
        out += '\'';
        return out;
    }

    std::string rewrite(size_t b, size_t e) {
        std::string out;
        const Token* lastSig = nullptr;
        for (size_t i = b; i < e;) {
            const Token& tok = t_[i];
            const bool qualified = lastSig && lastSig->kind == TokenKind::Punct && lastSig->text == ".";
            if (tok.kind == TokenKind::Word && !qualified) {
                if (size_t r; (r = (pg_ ? rewriteWordPg(i, e, out) : rewriteWord(i, e, out))) != i) {
                    lastSig = &t_[r - 1];
                    i = r;
                    continue;
                }
            }
            if (pg_ && tok.kind == TokenKind::QuotedName) out += name(tok);
            else if (pg_ && tok.kind == TokenKind::Param) out += parameter(tok);
            else copy(i, out);
            if (tok.kind != TokenKind::Space && tok.kind != TokenKind::Comment) lastSig = &tok;
            ++i;
        }
        return out;
    }

private:
    size_t offsetOf(size_t i) const { return static_cast<size_t>(t_[i].text.data() - sql_.data()); }

    // The token as written, or as a mark.
    void copy(size_t i, std::string& out) const {
        if (marks_ && detail::isLiteralSlot(t_[i])) {
            marks_->push_back({offsetOf(i), Mark::As::Itself});
            out += '\x01';
        } else {
            out += t_[i].text;
        }
    }

    // Rewrites the construct that starts with the word at i; returns the index after it, or i.
    size_t rewriteWord(size_t i, size_t e, std::string& out) {
        const Token& tok = t_[i];
        if (isWord(tok, "TIMESTAMP") || isWord(tok, "DATE")) {
            const size_t j = next(i + 1, e);
            // Only a string right after the word makes a literal; otherwise DATE may be a column
            // name and is copied.
            if (j < e && t_[j].kind == TokenKind::String) {
                out += literal(j, isWord(tok, "DATE"));
                return j + 1;
            }
            return i;
        }
        if (isWord(tok, "TRUE") || isWord(tok, "FALSE")) {
            out += isWord(tok, "TRUE") ? "1" : "0";
            return i + 1;
        }
        if (isWord(tok, "CAST")) {
            const size_t j = next(i + 1, e);
            if (!isPunct(j, e, '(')) return i;
            return rewriteCast(j, matchParen(j, e), e, out);
        }
        if (isWord(tok, "EXTRACT")) {
            const size_t j = next(i + 1, e);
            if (!isPunct(j, e, '(')) return i;
            const size_t close = matchParen(j, e);
            const size_t field = next(j + 1, close);
            if (field >= close || t_[field].kind != TokenKind::Word) fail(field, "Expected a date part at");
            const size_t from = next(field + 1, close);
            if (!(from < close && isWord(t_[from], "FROM"))) fail(from, "Expected FROM at");
            std::string part(t_[field].text);
            for (auto& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // EXTRACT(year FROM x) becomes hw_extract('YEAR', x). The part is not checked here,
            // unlike in the PostgreSQL form, and the operand is rewritten in turn, so it may hold
            // further casts or literals.
            out += "hw_extract('" + part + "'," + rewrite(from + 1, close) + ")";
            return close + 1;
        }
        if (isWord(tok, "INFORMATION")) {
            const size_t dot = next(i + 1, e);
            const size_t name = next(dot + 1, e);
            if (isPunct(dot, e, '.') && name < e && isWord(t_[name], "TABLES")) {
                out += kInformationTables;
                // The hints give the declared types of the two computed columns, which the query
                // itself delivers as plain integers.
                tr_.typeHints.push_back({"Version", FieldType::Float});
                tr_.typeHints.push_back({"Encrypted", FieldType::Boolean});
                return name + 1;
            }
            return i;
        }
        if (isWord(tok, "ON")) {
            // ON(a.X=b.X) becomes USING(X), so that X may be named unqualified elsewhere.
            const size_t open = next(i + 1, e);
            if (!isPunct(open, e, '(')) return i;
            // The seven slots hold a . X = b . X without blanks. Running past the end does no
            // harm, since isName and isPunct check the bounds.
            size_t k[7];
            size_t p = open + 1;
            for (size_t n = 0; n < 7; ++n) {
                k[n] = next(p, e);
                p = k[n] + 1;
            }
            const size_t close = next(p, e);
            const bool shape = isName(k[0], e) && isPunct(k[1], e, '.') && isName(k[2], e) && isPunct(k[3], e, '=') &&
                               isName(k[4], e) && isPunct(k[5], e, '.') && isName(k[6], e) && isPunct(close, e, ')');
            // The closing parenthesis must follow at once and both columns must have the same name
            // in any case: ON(a.Id=b.id) becomes USING(Id), while ON(a.Id=b.Ref) or a condition
            // with AND stays as written.
            if (shape && detail::iequals(detail::nameOf(t_[k[2]]), detail::nameOf(t_[k[6]]))) {
                out += "USING(" + std::string(t_[k[2]].text) + ")";
                return close + 1;
            }
            return i;
        }
        return i;
    }


    // "$n" for "?n" and for named parameters (":p1"), whose names are kept in order.
    std::string parameter(const Token& tok) {
        // An explicit number is carried over and not entered in paramNames.
        if (tok.text[0] == '?' && tok.text.size() > 1) return "$" + std::string(tok.text.substr(1));
        std::string n(tok.text.substr(tok.text[0] == '?' ? 0 : 1));
        // A bare "?" takes the next free position as its name, so two of them become $1 and $2.
        if (tok.text == "?") n = std::to_string(tr_.paramNames.size() + 1);
        // A name used again meets its first position, in any case: ":a, :b, :A" becomes "$1, $2,
        // $1".
        for (size_t k = 0; k < tr_.paramNames.size(); ++k) {
            if (detail::iequals(tr_.paramNames[k], n)) return "$" + std::to_string(k + 1);
        }
        tr_.paramNames.push_back(n);
        return "$" + std::to_string(tr_.paramNames.size());
    }

    // The PostgreSQL form of the construct that starts with the word at i; returns the index after
    // it, or i when the word stays as it is.
    size_t rewriteWordPg(size_t i, size_t e, std::string& out) {
        const Token& tok = t_[i];
        const size_t j = next(i + 1, e);
        if (isWord(tok, "TIMESTAMP") || isWord(tok, "DATE")) {
            if (j < e && t_[j].kind == TokenKind::String) {
                const bool date = isWord(tok, "DATE");
                out += (date ? "DATE " : "TIMESTAMP ") + literal(j, date);
                return j + 1;
            }
            return i;
        }
        if (isWord(tok, "CAST") && isPunct(j, e, '(')) return rewriteCast(j, matchParen(j, e), e, out);
        if (isWord(tok, "EXTRACT") && isPunct(j, e, '(')) {
            const size_t close = matchParen(j, e);
            const size_t field = next(j + 1, close);
            if (field >= close || t_[field].kind != TokenKind::Word) fail(field, "Expected a date part at");
            const size_t from = next(field + 1, close);
            if (!(from < close && isWord(t_[from], "FROM"))) fail(from, "Expected FROM at");
            std::string part(t_[field].text);
            for (auto& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const std::string x = "(" + rewrite(from + 1, close) + ")";
            auto field_of = [&](const char* f) { return std::string("EXTRACT(") + f + " FROM " + x + ")"; };
            auto asInt = [](const std::string& v) { return "CAST(" + v + " AS INTEGER)"; };
            // DOW counts from 0 for Sunday, so a Saturday goes from 6 to 7.
            if (part == "DAYOFWEEK") out += "(" + asInt(field_of("DOW")) + "+1)";   // 1 = Sunday
            else if (part == "DAYOFYEAR") out += asInt(field_of("DOY"));
            else if (part == "SECOND") out += asInt("FLOOR(" + field_of("SECOND") + ")");
            else if (part == "MSECOND" || part == "MILLISECOND") out += "(" + asInt(field_of("MILLISECONDS")) + " % 1000)";
            else if (part == "YEAR" || part == "MONTH" || part == "DAY" || part == "HOUR" || part == "MINUTE" ||
                     part == "QUARTER")
                out += asInt(field_of(part.c_str()));
            else fail(field, "Unknown date part in EXTRACT:");
            return close + 1;
        }
        if (isWord(tok, "INFORMATION")) {
            const size_t name = next(j + 1, e);
            if (isPunct(j, e, '.') && name < e && isWord(t_[name], "TABLES")) {
                out += kInformationTablesPg;
                return name + 1;
            }
            return i;
        }
        if ((isWord(tok, "UPPER") || isWord(tok, "LOWER")) && isPunct(j, e, '(')) {
            // Folds every letter, not only ASCII, whatever the column's collation.
            const size_t close = matchParen(j, e);
            out += std::string(tok.text) + "((" + rewrite(j + 1, close) + ") COLLATE \"und-x-icu\")";
            return close + 1;
        }
        if (isWord(tok, "IFNULL")) {
            // Only the name changes; the arguments are handled by the loop in rewrite as ordinary
            // tokens.
            out += "COALESCE";
            return i + 1;
        }
        if (isWord(tok, "GROUP_CONCAT") && isPunct(j, e, '(')) {
            const size_t close = matchParen(j, e);
            // The first comma outside nested parentheses separates value and separator, so the
            // comma in GROUP_CONCAT(IFNULL(a,b), ';') that belongs to IFNULL is passed over.
            // Without a separator the comma is written out, as STRING_AGG has no default.
            size_t comma = close;
            int depth = 0;
            for (size_t k = j + 1; k < close; ++k) {
                if (isPunct(k, close, '(')) ++depth;
                if (isPunct(k, close, ')')) --depth;
                if (depth == 0 && isPunct(k, close, ',')) { comma = k; break; }
            }
            out += "STRING_AGG(CAST(" + rewrite(j + 1, comma) + " AS TEXT), " +
                   (comma == close ? std::string("','") : rewrite(comma + 1, close)) + ")";
            return close + 1;
        }
        if (isWord(tok, "ON")) return rewriteWord(i, e, out);   // ON(a.X=b.X) → USING(X)
        // Type words are replaced only while definitions are switched on; in a query, Text or Char
        // may well be the name of a column. This comes last, so the constructs above keep
        // precedence.
        if (ddl_) return rewriteType(i, e, out);
        return i;
    }

    // Column types of definitions: text compares byte by byte as on SQLite, an integer key that
    // the database numbers becomes an identity column.
    size_t rewriteType(size_t i, size_t e, std::string& out) {
        const Token& tok = t_[i];
        // Returns k itself when no size follows, so that the blanks after the type are still
        // copied.
        auto afterSize = [&](size_t k) {   // the index after an optional "(n)"
            const size_t p = next(k, e);
            return isPunct(p, e, '(') ? matchParen(p, e) + 1 : k;
        };
        if (isWord(tok, "CLOB") || isWord(tok, "TEXT") || isWord(tok, "MEMO")) {
            out += "TEXT COLLATE \"C\"";
            return i + 1;
        }
        if (isWord(tok, "VARCHAR") || isWord(tok, "CHAR") || isWord(tok, "CHARACTER")) {
            // Neither blank padding nor a length limit: a text is stored and read back as written,
            // as on SQLite, where the declared widths are only a guide.
            out += "VARCHAR COLLATE \"C\"";
            return afterSize(i + 1);
        }
        if (isWord(tok, "BLOB")) {
            out += "BYTEA";
            return i + 1;
        }
        if (isWord(tok, "DATETIME")) {
            out += "TIMESTAMP";
            return i + 1;
        }
        if (isWord(tok, "INTEGER")) {
            // Both words must follow directly, otherwise INTEGER is a plain column type and falls
            // through unchanged. An AUTOINCREMENT after them is swallowed, as the identity column
            // takes its place, and BY DEFAULT still lets an insert give its own key.
            const size_t p = next(i + 1, e), k = next(p + 1, e);
            if (p < e && isWord(t_[p], "PRIMARY") && k < e && isWord(t_[k], "KEY")) {
                size_t end = k + 1;
                if (const size_t a = next(end, e); a < e && isWord(t_[a], "AUTOINCREMENT")) end = a + 1;
                out += "INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
                return end;
            }
        }
        return i;
    }

    size_t rewriteCast(size_t open, size_t close, size_t e, std::string& out) {
        const size_t first = next(open + 1, close);
        if (isPunct(first, close, '(')) {
            const size_t innerClose = matchParen(first, close);
            const size_t unit = next(innerClose + 1, close);
            for (const auto& u : kIntervalUnits) {
                if (unit < close && isWord(t_[unit], u.word)) {
                    const size_t as = next(unit + 1, close);
                    if (!(as < close && isWord(t_[as], "AS"))) fail(as, "Expected AS at");
                    const size_t type = next(as + 1, close);
                    if (type >= close || t_[type].kind != TokenKind::Word) fail(type, "Expected a type at");
                    if (next(type + 1, close) != close) fail(next(type + 1, close), "Unexpected");
                    size_t minus = close;
                    int depth = 0;
                    for (size_t k = first + 1; k < innerClose; ++k) {
                        if (isPunct(k, innerClose, '(')) ++depth;
                        if (isPunct(k, innerClose, ')')) --depth;
                        if (depth == 0 && isPunct(k, innerClose, '-') && next(first + 1, innerClose) != k) {
                            minus = k;
                            break;
                        }
                    }
                    if (minus == close) fail(first, "Expected a difference of two moments after");
                    if (pg_) {
                        // Exact: the epoch of an interval is a numeric; whole seconds truncate.
                        const std::string epoch = "EXTRACT(EPOCH FROM ((" + rewrite(first + 1, minus) + ")-(" +
                                                  rewrite(minus + 1, innerClose) + ")))";
                        out += u.word == "SECOND" ? "CAST(TRUNC(" + epoch + ") AS DOUBLE PRECISION)"
                                                  : "CAST(" + epoch + "*1000 AS DOUBLE PRECISION)";
                    } else {
                        out += std::string(u.function) + "(" + rewrite(first + 1, minus) + "," +
                               rewrite(minus + 1, innerClose) + ")";
                    }
                    return close + 1;
                }
            }
        }
        // The last AS at the top level separates the value from the type.
        size_t as = close;
        int depth = 0;
        for (size_t k = open + 1; k < close; ++k) {
            if (isPunct(k, close, '(')) ++depth;
            if (isPunct(k, close, ')')) --depth;
            if (depth == 0 && isWord(t_[k], "AS")) as = k;
        }
        if (as == close) fail(open, "Expected AS in CAST at");
        const size_t type = next(as + 1, close);
        for (const auto& c : kCastTargets) {
            if (pg_) break;   // PostgreSQL has the types
            if (type < close && isWord(t_[type], c.type) && next(type + 1, close) == close) {
                out += std::string(c.function) + "(" + rewrite(open + 1, as) + ")";
                const size_t aliasAs = next(close + 1, e);
                if (aliasAs < e && isWord(t_[aliasAs], "AS")) {
                    const size_t alias = next(aliasAs + 1, e);
                    if (isName(alias, e)) tr_.typeHints.push_back({detail::nameOf(t_[alias]), c.fieldType});
                }
                return close + 1;
            }
        }
        out += "CAST(" + rewrite(open + 1, as);
        for (size_t k = as; k < close; ++k) copy(k, out);
        out += ")";
        return close + 1;
    }

    const std::vector<Token>& t_;
    const std::string& sql_;
    Translation& tr_;
    bool pg_;
    bool ddl_ = false;
    std::vector<Mark>* marks_ = nullptr;
};

// Reads the number token at i, or throws. The token is a view without a terminating NUL, which
// std::from_chars accepts, and the decimal point does not depend on the locale.
double parseNumber(const Rewriter& rw, const std::vector<Token>& t, size_t i, size_t e) {
    if (i >= e || t[i].kind != TokenKind::Number) rw.fail(i, "Expected a number at");
    double v = 0;
    const auto r = std::from_chars(t[i].text.data(), t[i].text.data() + t[i].text.size(), v);
    if (r.ec != std::errc()) rw.fail(i, "Invalid number");
    return v;
}

std::string trimmed(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Parses what follows ALTER TABLE into a list of clauses in the order written; no SQL text is
// made. Clauses are ADD [COLUMN] c type [AT n], ALTER [COLUMN] c AS or TYPE type, and RENAME
// [COLUMN] c TO d, separated by commas, with VERSION n at the end. Any other word throws.
void parseAlterTable(Rewriter& rw, const std::vector<Token>& t, size_t i, size_t e, Translation& tr) {
    using Op = Translation::AlterClause::Op;
    tr.kind = Translation::Kind::AlterTable;
    // Must precede the calls of rewrite below, so that the column types come out in PostgreSQL
    // spelling. For SQLite the switch has no effect.
    rw.setDefinitions(true);
    if (!rw.isName(i, e)) rw.fail(i, "Expected a table name at");
    tr.table = detail::nameOf(t[i]);
    i = rw.next(i + 1, e);
    // A clause ends at a top-level comma, at "AT n", at "VERSION n" or at the end.
    auto clauseEnd = [&](size_t from, bool allowAt) {
        int depth = 0;
        for (size_t k = from; k < e; ++k) {
            if (rw.isPunct(k, e, '(')) ++depth;
            if (rw.isPunct(k, e, ')')) --depth;
            // The comma in DECIMAL(10,2) is at depth 1 and so does not end the clause.
            if (depth > 0) continue;
            if (rw.isPunct(k, e, ',')) return k;
            const size_t n = rw.next(k + 1, e);
            const bool numberFollows = n < e && t[n].kind == TokenKind::Number;
            // Without a number behind it, VERSION is taken as part of the definition.
            if (isWord(t[k], "VERSION") && numberFollows) return k;
            if (allowAt && isWord(t[k], "AT")) return k;
        }
        return e;
    };
    while (i < e) {
        if (isWord(t[i], "VERSION")) {
            tr.hasVersion = true;
            const size_t n = rw.next(i + 1, e);
            tr.version = parseNumber(rw, t, n, e);
            i = rw.next(n + 1, e);
            // The version closes the statement, so any further token is an error.
            if (i < e) rw.fail(i, "Unexpected");
            break;
        }
        Translation::AlterClause c{};
        if (isWord(t[i], "ADD") || isWord(t[i], "ALTER") || isWord(t[i], "RENAME")) {
            const bool add = isWord(t[i], "ADD"), alter = isWord(t[i], "ALTER");
            size_t k = rw.next(i + 1, e);
            if (k < e && isWord(t[k], "COLUMN")) k = rw.next(k + 1, e);
            if (!rw.isName(k, e)) rw.fail(k, "Expected a column name at");
            c.column = detail::nameOf(t[k]);
            k = rw.next(k + 1, e);
            if (add) {
                c.op = Op::AddColumn;
                const size_t end = clauseEnd(k, true);
                c.definition = trimmed(rw.rewrite(k, end));
                if (c.definition.empty()) rw.fail(k, "Expected a column type at");
                i = end;
                // For ADD Note VARCHAR(20) AT 2, the definition stops before AT and the position
                // is 2. Positions count from 1; a clause without AT leaves the zero from the
                // initialisation.
                if (i < e && isWord(t[i], "AT")) {
                    const size_t n = rw.next(i + 1, e);
                    c.position = static_cast<int>(parseNumber(rw, t, n, e));
                    if (c.position < 1) rw.fail(n, "Invalid column position");
                    i = rw.next(n + 1, e);
                }
            } else if (alter) {
                c.op = Op::AlterType;
                if (!(k < e && (isWord(t[k], "AS") || isWord(t[k], "TYPE")))) rw.fail(k, "Expected AS at");
                const size_t from = rw.next(k + 1, e);
                const size_t end = clauseEnd(from, false);
                c.definition = trimmed(rw.rewrite(from, end));
                if (c.definition.empty()) rw.fail(from, "Expected a column type at");
                i = end;
            } else {
                c.op = Op::RenameColumn;
                if (!(k < e && isWord(t[k], "TO"))) rw.fail(k, "Expected TO at");
                const size_t n = rw.next(k + 1, e);
                if (!rw.isName(n, e)) rw.fail(n, "Expected a column name at");
                c.newName = detail::nameOf(t[n]);
                i = rw.next(n + 1, e);
            }
            tr.clauses.push_back(std::move(c));
        } else {
            rw.fail(i, "Unexpected");
        }
        // Another clause needs a comma before it, whereas VERSION may follow with or without one.
        if (i < e && rw.isPunct(i, e, ',')) i = rw.next(i + 1, e);
        else if (i < e && !isWord(t[i], "VERSION")) rw.fail(i, "Unexpected");
    }
}


// CREATE TABLE on PostgreSQL: the spellings of the table and its columns, which the server folds.
void noteCreatedTable(Rewriter& rw, const std::vector<Token>& t, size_t i, size_t e, Translation& tr) {
    while (i < e && (isWord(t[i], "IF") || isWord(t[i], "NOT") || isWord(t[i], "EXISTS"))) i = rw.next(i + 1, e);
    // A shape not understood here is no error: the statement is still rewritten and sent, only
    // without the spellings being noted.
    if (!rw.isName(i, e)) return;
    tr.createdTable = detail::nameOf(t[i]);
    size_t open = rw.next(i + 1, e);
    if (!rw.isPunct(open, e, '(')) return;
    const size_t close = rw.matchParen(open, e);
    // Set at the start and after each top-level comma; only the first significant token of a piece
    // can be a column name. For (Id INTEGER, Name VARCHAR(20), PRIMARY KEY(Id)) the columns noted
    // are Id and Name, as PRIMARY opens a table constraint.
    bool pieceStart = true;
    int depth = 0;
    for (size_t k = open + 1; k < close; ++k) {
        if (rw.isPunct(k, close, '(')) ++depth;
        if (rw.isPunct(k, close, ')')) --depth;
        if (depth == 0 && rw.isPunct(k, close, ',')) { pieceStart = true; continue; }
        if (!pieceStart || t[k].kind == TokenKind::Space || t[k].kind == TokenKind::Comment) continue;
        pieceStart = false;
        const bool constraint = isWord(t[k], "CONSTRAINT") || isWord(t[k], "PRIMARY") || isWord(t[k], "UNIQUE") ||
                                isWord(t[k], "CHECK") || isWord(t[k], "FOREIGN");
        if (!constraint && rw.isName(k, close)) tr.createdColumns.push_back(detail::nameOf(t[k]));
    }
}

// The delete checks, written as SQLite triggers
//   CREATE TRIGGER [IF NOT EXISTS] name BEFORE DELETE ON table WHEN cond
//   BEGIN SELECT RAISE(ABORT, 'message'); END
// become a PL/pgSQL function and a trigger that raises the same message as a constraint error.
void translateTriggerPg(Rewriter& rw, const std::vector<Token>& t, size_t e, Translation& tr) {
    size_t i = rw.next(rw.next(rw.next(0, e) + 1, e) + 1, e);   // after CREATE TRIGGER
    while (i < e && (isWord(t[i], "IF") || isWord(t[i], "NOT") || isWord(t[i], "EXISTS"))) i = rw.next(i + 1, e);
    if (!rw.isName(i, e)) rw.fail(i, "Expected a trigger name at");
    const std::string trigger = Rewriter::lower(detail::nameOf(t[i]));
    size_t k = rw.next(i + 1, e);
    std::string timing;
    // Collects the words between the name and ON, for example "BEFORE DELETE ", and repeats them
    // in the new trigger.
    for (; k < e && !isWord(t[k], "ON"); k = rw.next(k + 1, e)) timing += std::string(t[k].text) + " ";
    const size_t table = rw.next(k + 1, e);
    if (!rw.isName(table, e)) rw.fail(table, "Expected a table name at");
    size_t w = rw.next(table + 1, e);
    if (w < e && isWord(t[w], "FOR")) {   // FOR EACH ROW
        // Steps over EACH and ROW; the new trigger always gets its own FOR EACH ROW.
        w = rw.next(rw.next(rw.next(w + 1, e) + 1, e) + 1, e);
    }
    if (!(w < e && isWord(t[w], "WHEN"))) rw.fail(w, "Expected WHEN at");
    size_t begin = w + 1;
    while (begin < e && !isWord(t[begin], "BEGIN")) ++begin;
    if (begin >= e) rw.fail(begin, "Expected BEGIN at");
    // The condition is moved from the trigger's WHEN into the IF of the function, rewritten like
    // any other expression.
    const std::string condition = rw.rewrite(w + 1, begin);
    size_t raise = begin;
    while (raise < e && !isWord(t[raise], "RAISE")) ++raise;
    // The first string after RAISE is the message. It is inserted below with its quotes, so
    // doubled quotes inside it stay valid; the tokens after it are not used.
    size_t msg = raise;
    while (msg < e && t[msg].kind != TokenKind::String) ++msg;
    if (msg >= e) rw.fail(raise, "Expected RAISE(ABORT, 'message') at");
    const std::string function = detail::quoteName(trigger + "_fn");
    // The $hw$ quoting lets the condition and message keep their own single quotes. OR REPLACE
    // makes a repeated run succeed, with or without IF NOT EXISTS. A BEFORE DELETE trigger has to
    // return OLD, because a null result would silently skip the delete.
    tr.sql = "CREATE OR REPLACE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS $hw$ BEGIN IF " +
             condition + " THEN RAISE EXCEPTION USING ERRCODE = 'integrity_constraint_violation', MESSAGE = " +
             std::string(t[msg].text) + "; END IF; RETURN OLD; END $hw$; CREATE OR REPLACE TRIGGER " +
             detail::quoteName(trigger) + " " + timing + "ON " + rw.name(t[table]) + " FOR EACH ROW EXECUTE FUNCTION " +
             function + "()";
    tr.severalStatements = true;
}

// PostgreSQL refuses a column that is neither grouped nor aggregated, which SQLite takes from one
// row of the group: such a bare column of the outer select list becomes MIN(column).
std::string rewriteGroupedPg(Rewriter& rw, const std::vector<Token>& t, size_t e) {
    const size_t select = rw.next(0, e);
    if (!(select < e && isWord(t[select], "SELECT"))) return rw.rewrite(0, e);
    // The value e stands for "not found". The scan looks only at depth 0, so FROM or GROUP inside
    // a subquery or function is passed over.
    size_t from = e, groupBy = e, groupEnd = e;
    int depth = 0;
    for (size_t k = select + 1; k < e; ++k) {
        if (rw.isPunct(k, e, '(')) ++depth;
        if (rw.isPunct(k, e, ')')) --depth;
        if (depth != 0 || t[k].kind != TokenKind::Word) continue;
        if (from == e && isWord(t[k], "FROM")) from = k;
        else if (from != e && groupBy == e && isWord(t[k], "GROUP")) groupBy = rw.next(rw.next(k + 1, e) + 1, e);
        else if (groupBy != e && groupEnd == e &&
                 (isWord(t[k], "HAVING") || isWord(t[k], "ORDER") || isWord(t[k], "LIMIT") || isWord(t[k], "UNION")))
            groupEnd = k;
    }
    if (groupBy >= e) return rw.rewrite(0, e);
    // Items of a comma list between b and f: [start, end) pairs.
    auto items = [&](size_t b, size_t f) {
        std::vector<std::pair<size_t, size_t>> out;
        int d = 0;
        size_t start = b;
        for (size_t k = b; k < f; ++k) {
            if (rw.isPunct(k, f, '(')) ++d;
            if (rw.isPunct(k, f, ')')) --d;
            if (d == 0 && rw.isPunct(k, f, ',')) { out.push_back({start, k}); start = k + 1; }
        }
        out.push_back({start, f});
        return out;
    };
    // The column a plain item names ("X" or "a.X"), or empty.
    auto bareName = [&](size_t b, size_t f) -> std::string {
        // Gathers the tokens that are neither blank nor comment: one name or name-dot-name is a
        // bare column, anything else, such as COUNT(*) or X AS Y, gives an empty result and is
        // left as written.
        std::vector<size_t> sig;
        for (size_t k = b; k < f; ++k) {
            if (t[k].kind != TokenKind::Space && t[k].kind != TokenKind::Comment) sig.push_back(k);
        }
        if (sig.size() == 1 && rw.isName(sig[0], f) && !isWord(t[sig[0]], "DISTINCT")) return Rewriter::lower(detail::nameOf(t[sig[0]]));
        if (sig.size() == 3 && rw.isName(sig[0], f) && rw.isPunct(sig[1], f, '.') && rw.isName(sig[2], f))
            return Rewriter::lower(detail::nameOf(t[sig[2]]));
        return {};
    };
    std::vector<std::string> grouped;
    // Qualifiers are dropped and names folded, so GROUP BY a.City also covers City in the select
    // list.
    for (const auto& [b, f] : items(groupBy, groupEnd)) grouped.push_back(bareName(b, f));
    std::string out = rw.rewrite(0, select + 1);
    // Marks the first token not yet written. Items that stay as they are do not move it, so they
    // are copied together with the text before the next replaced item or at the end.
    size_t at = select + 1;
    for (const auto& [b, f] : items(select + 1, from)) {
        const std::string n = bareName(b, f);
        if (n.empty() || std::find(grouped.begin(), grouped.end(), n) != grouped.end()) continue;
        const size_t first = rw.next(b, f);
        size_t last = f;
        while (last > first && (t[last - 1].kind == TokenKind::Space || t[last - 1].kind == TokenKind::Comment)) --last;
        // SELECT A, B, COUNT(*) FROM T GROUP BY A becomes SELECT A, MIN(B) AS "b", COUNT(*) FROM T
        // GROUP BY A. The alias keeps the column's name in the result, which would otherwise be
        // that of the function.
        out += rw.rewrite(at, first) + "MIN(" + rw.rewrite(first, last) + ") AS " + detail::quoteName(n);
        at = last;
    }
    return out + rw.rewrite(at, e);
}

}  // namespace

namespace {

// The translation of `text`, with its literals written as marks when `marks` is given.
Translation translateWith(const std::string& text, SqlTarget target, std::vector<Mark>* marks) {
    // SQLite and libpq both end a statement at its first NUL, so the rest would be dropped without
    // a word: such a text is refused whole, before it reaches either backend.
    if (text.find('\0') != std::string::npos) {
        throw Error("The statement contains a NUL character", Error::kSyntax, text);
    }
    Translation tr;
    const std::vector<Token> tokens = detail::tokenize(text);
    Rewriter rw(tokens, text, tr, target);
    rw.setMarks(marks);
    const bool pg = target == SqlTarget::PostgreSql;
    if (pg) {
        for (const auto& t : tokens) {
            if (t.kind != TokenKind::Word && t.kind != TokenKind::QuotedName) continue;
            const std::string n = detail::nameOf(t);
            tr.spellings.push_back({Rewriter::lower(n), n});
        }
    }
    size_t e = tokens.size();
    // A trailing semicolon ends the statement; commands take no more than one.
    size_t last = e;
    while (last > 0 && (tokens[last - 1].kind == TokenKind::Space || tokens[last - 1].kind == TokenKind::Comment)) --last;
    const size_t first = rw.next(0, e);
    const size_t second = rw.next(first + 1, e);
    const size_t third = rw.next(second + 1, e);
    auto word = [&](size_t i, std::string_view w) { return i < e && isWord(tokens[i], w); };
    const size_t cmdEnd = (last > 0 && rw.isPunct(last - 1, e, ';')) ? last - 1 : e;

    if (pg && word(first, "CREATE") && word(second, "TRIGGER")) {
        translateTriggerPg(rw, tokens, cmdEnd, tr);
        return tr;
    }
    if (pg && word(first, "CREATE") && word(second, "TABLE")) {
        noteCreatedTable(rw, tokens, third, cmdEnd, tr);
        rw.setDefinitions(true);
    }
    if (word(first, "ALTER") && word(second, "TABLE")) {
        parseAlterTable(rw, tokens, third, cmdEnd, tr);
        return tr;
    }
    if (word(first, "REPAIR") && word(second, "TABLE")) {
        if (!rw.isName(third, cmdEnd)) rw.fail(third, "Expected a table name at");
        tr.kind = Translation::Kind::RepairTable;
        tr.table = detail::nameOf(tokens[third]);
        if (const size_t n = rw.next(third + 1, cmdEnd); n < cmdEnd) rw.fail(n, "Unexpected");
        return tr;
    }
    if ((word(first, "CREATE") || word(first, "DROP")) && word(second, "DATABASE")) {
        if (!rw.isName(third, cmdEnd)) rw.fail(third, "Expected a database name at");
        tr.name = detail::nameOf(tokens[third]);
        const size_t k = rw.next(third + 1, cmdEnd);
        if (word(first, "CREATE")) {
            tr.kind = Translation::Kind::CreateDatabase;
            const size_t p = rw.next(k + 1, cmdEnd);
            if (!word(k, "PATH")) rw.fail(k, "Expected PATH at");
            if (!(p < cmdEnd && tokens[p].kind == TokenKind::String)) rw.fail(p, "Expected a quoted path at");
            tr.path = detail::nameOf(tokens[p]);
            if (const size_t n = rw.next(p + 1, cmdEnd); n < cmdEnd) rw.fail(n, "Unexpected");
        } else {
            tr.kind = Translation::Kind::DropDatabase;
            const size_t c = rw.next(k + 1, cmdEnd);
            // Only the record is ever dropped: the files of a database stay where they are.
            if (!word(k, "KEEP")) rw.fail(k, "Expected KEEP CONTENTS at");
            if (!word(c, "CONTENTS")) rw.fail(c, "Expected CONTENTS at");
            if (const size_t n = rw.next(c + 1, cmdEnd); n < cmdEnd) rw.fail(n, "Unexpected");
        }
        return tr;
    }
    // "SELECT X FROM T GROUP BY X" lists the distinct values of X; written as DISTINCT, SQLite
    // skips through an index instead of reading every entry of it.
    {
        size_t k[8];
        size_t p = 0;
        for (size_t n = 0; n < 8; ++n) {
            k[n] = rw.next(p, cmdEnd);
            p = k[n] + 1;
        }
        const bool shape = word(k[0], "SELECT") && rw.isName(k[1], cmdEnd) && word(k[2], "FROM") &&
                           rw.isName(k[3], cmdEnd) && word(k[4], "GROUP") && word(k[5], "BY") &&
                           rw.isName(k[6], cmdEnd) && k[7] >= cmdEnd && !word(k[1], "DISTINCT") &&
                           detail::iequals(detail::nameOf(tokens[k[1]]), detail::nameOf(tokens[k[6]]));
        if (shape) {
            const std::string column = rw.name(tokens[k[1]]);
            tr.sql = "SELECT DISTINCT " + column + " FROM " + rw.name(tokens[k[3]]) + " ORDER BY " + column;
            return tr;
        }
    }
    if (pg) {
        tr.sql = rewriteGroupedPg(rw, tokens, cmdEnd) + rw.rewrite(cmdEnd, e);
        for (size_t k = 0; k < cmdEnd; ++k) {
            if (rw.isPunct(k, cmdEnd, ';') && rw.next(k + 1, cmdEnd) < cmdEnd) tr.severalStatements = true;
        }
    } else {
        tr.sql = rw.rewrite(0, e);
        if (!detail::parameterize(tr.sql, tr.sharedSql, tr.sharedValues)) {
            tr.sharedSql.clear();
            tr.sharedValues.clear();
        }
    }
    return tr;
}

// The inner text of a string literal, quotes undoubled.
std::string unquoted(std::string_view literal) {
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    std::string out;
    out.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        if (inner[i] == '\'') ++i;
    }
    return out;
}

// A TIMESTAMP or DATE literal's text in the storage format; false when it is not a moment.
bool stampOf(std::string_view literal, bool dateOnly, std::string& out) {
    std::int64_t ms;
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    // A moment holds no quote, so the inner text is read as it stands.
    if (inner.find('\'') != std::string_view::npos || !detail::parseStampMs(inner, ms)) return false;
    out = detail::stampText(ms, dateOnly);
    return true;
}

}  // namespace

// What the translation of a SELECT, INSERT, UPDATE … on SQLite is made of, apart from its literals
// (scanLiterals): texts that differ only in those translate alike, so the translation of one is
// put together from the form of another that was translated in full. A literal enters the
// translation as written, or as a TIMESTAMP or DATE literal in the storage format; the shared form
// (parameterize) takes some of them out as values.
//
// The rewriter reads a literal's text only there, and parameterize reads past a literal whatever
// it holds, so the rest of the translation follows from the key alone. A form is made only when
// the translation put together from it gives back the full translation of the text it was made
// from, every literal written exactly once and no "[" (which parameterize reads as a name)
// outside the literals.
struct Dialect::Form {
    using As = Mark::As;
    std::vector<As> as;                  // per literal, in the order of the text
    std::vector<bool> number;            // per literal: a whole number, not a string
    // `sql`: pieces[0], literal sqlOrder[0], pieces[1], … as the translation writes them.
    std::vector<std::string> pieces;
    std::vector<size_t> sqlOrder;
    // `sharedSql` likewise, the values taken out already written as @hw1, @hw2 …; none: not shared.
    std::vector<std::string> sharedPieces;
    std::vector<size_t> sharedOrder;
    // The values of @hw1, @hw2 …: a literal's (`literal` < as.size()) or one the form holds.
    struct Source {
        size_t literal;
        Value constant;
    };
    std::vector<Source> values;
    std::vector<std::pair<std::string, FieldType>> typeHints;
    // An INSERT or UPDATE sharing one statement: its texts carry moments and keys of their own and
    // rarely come back, and are put together from the form again at less cost than they would
    // take room in the cache of texts.
    bool writes = false;
};

namespace {

using Slots = std::vector<std::pair<size_t, size_t>>;

// The literal as the translation writes it; false for a TIMESTAMP or DATE literal that is no moment.
bool render(const Dialect::Form& f, std::string_view text, const Slots& slots, size_t k, std::string& out) {
    const std::string_view literal = text.substr(slots[k].first, slots[k].second - slots[k].first);
    if (f.as[k] == Mark::As::Itself) {
        out.assign(literal);
        return true;
    }
    std::string stamp;
    if (!stampOf(literal, f.as[k] == Mark::As::Date, stamp)) return false;
    out.clear();
    out.reserve(stamp.size() + 2);
    out += '\'';
    out += stamp;
    out += '\'';
    return true;
}

std::string join(const std::vector<std::string>& pieces, const std::vector<size_t>& order,
                 const std::vector<std::string>& literals) {
    size_t size = 0;
    for (const auto& p : pieces) size += p.size();
    for (size_t k : order) size += literals[k].size();
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < order.size(); ++i) {
        out += pieces[i];
        out += literals[order[i]];
    }
    out += pieces.back();
    return out;
}

}  // namespace

std::shared_ptr<const Dialect::Form> Dialect::makeForm(const std::string& text, const Slots& slots,
                                                       const Translation& tr) {
    if (tr.kind != Translation::Kind::Sql) return nullptr;
    std::vector<Mark> marks;
    Translation marked;
    try {
        marked = translateWith(text, SqlTarget::Sqlite, &marks);
    } catch (const Error&) {
        return nullptr;
    }
    if (marked.kind != Translation::Kind::Sql || marked.typeHints != tr.typeHints || marks.size() != slots.size()) {
        return nullptr;
    }
    auto f = std::make_shared<Form>();
    f->as.resize(slots.size());
    f->number.resize(slots.size());
    std::vector<bool> written(slots.size());
    for (const Mark& m : marks) {
        const auto at = std::lower_bound(slots.begin(), slots.end(), std::make_pair(m.offset, size_t{0}));
        if (at == slots.end() || at->first != m.offset) return nullptr;
        const auto k = static_cast<size_t>(at - slots.begin());
        if (written[k]) return nullptr;
        written[k] = true;
        f->sqlOrder.push_back(k);
        f->as[k] = m.as;
        f->number[k] = text[m.offset] != '\'';
        if (f->number[k] && m.as != Mark::As::Itself) return nullptr;
    }
    // The translation of the marked text, split at its marks.
    const std::string& m = marked.sql;
    for (size_t from = 0;;) {
        const size_t mark = m.find('\x01', from);
        f->pieces.push_back(m.substr(from, mark == std::string::npos ? std::string::npos : mark - from));
        if (f->pieces.back().find('[') != std::string::npos) return nullptr;
        if (mark == std::string::npos) break;
        from = mark + 1;
    }
    if (f->pieces.size() != marks.size() + 1) return nullptr;
    std::vector<std::string> literals(slots.size());
    for (size_t k = 0; k < slots.size(); ++k) {
        if (!render(*f, text, slots, k, literals[k])) return nullptr;
    }
    if (join(f->pieces, f->sqlOrder, literals) != tr.sql) return nullptr;
    f->typeHints = tr.typeHints;
    if (tr.sharedSql.empty()) return f;

    // Where each literal stands in the translation, and which parameterize takes out.
    std::vector<std::pair<size_t, size_t>> placed(slots.size());
    size_t at = 0;
    for (size_t i = 0; i < f->sqlOrder.size(); ++i) {
        at += f->pieces[i].size();
        placed[f->sqlOrder[i]] = {at, at + literals[f->sqlOrder[i]].size()};
        at += literals[f->sqlOrder[i]].size();
    }
    std::string shared;
    std::vector<Value> values;
    std::vector<std::pair<size_t, size_t>> taken;
    if (!detail::parameterize(tr.sql, shared, values, &taken) || shared != tr.sharedSql || values != tr.sharedValues) {
        return nullptr;
    }
    // The shared text: the translation with each value taken out written as @hwN, and the
    // literals left in it as holes.
    struct Cut {
        size_t from, to;
        size_t hw;        // 1-based; 0: a literal left in
        size_t literal;
    };
    std::vector<Cut> cuts;
    std::vector<bool> takenLiteral(slots.size());
    for (size_t h = 0; h < taken.size(); ++h) {
        size_t literal = slots.size();
        for (size_t k = 0; k < slots.size(); ++k) {
            const bool same = placed[k] == taken[h];
            const bool overlaps = placed[k].first < taken[h].second && taken[h].first < placed[k].second;
            if (overlaps && !same) return nullptr;
            if (same) literal = k;
        }
        if (literal < slots.size()) takenLiteral[literal] = true;
        f->values.push_back({literal, literal < slots.size() ? Value() : values[h]});
        cuts.push_back({taken[h].first, taken[h].second, h + 1, literal});
    }
    for (size_t k = 0; k < slots.size(); ++k) {
        if (!takenLiteral[k]) cuts.push_back({placed[k].first, placed[k].second, 0, k});
    }
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.from < b.from; });
    std::string piece;
    size_t copied = 0;
    for (const Cut& c : cuts) {
        piece.append(tr.sql, copied, c.from - copied);
        copied = c.to;
        if (c.hw > 0) {
            piece += "@hw" + std::to_string(c.hw);
        } else {
            f->sharedPieces.push_back(std::move(piece));
            piece.clear();
            f->sharedOrder.push_back(c.literal);
        }
    }
    piece.append(tr.sql, copied, std::string::npos);
    f->sharedPieces.push_back(std::move(piece));
    if (join(f->sharedPieces, f->sharedOrder, literals) != tr.sharedSql) return nullptr;
    // The values too, as fromForm reads them from the literals, are those of the full translation.
    const auto rebuilt = fromForm(*f, text, slots);
    if (!rebuilt || rebuilt->sharedValues != tr.sharedValues) return nullptr;
    size_t from = 0;
    while (from < tr.sql.size() && detail::isSpace(tr.sql[from])) ++from;
    size_t to = from;
    while (to < tr.sql.size() && detail::isAlpha(tr.sql[to])) ++to;
    const std::string_view first = std::string_view(tr.sql).substr(from, to - from);
    f->writes = detail::iequals(first, "INSERT") || detail::iequals(first, "UPDATE");
    return f;
}

std::shared_ptr<const Translation> Dialect::fromForm(const Form& f, const std::string& text, const Slots& slots) {
    if (slots.size() != f.as.size()) return nullptr;
    std::vector<std::string> literals(slots.size());
    for (size_t k = 0; k < slots.size(); ++k) {
        // A literal that is no moment: the full translation gives the error.
        if (!render(f, text, slots, k, literals[k])) return nullptr;
    }
    auto tr = std::make_shared<Translation>();
    tr->sql = join(f.pieces, f.sqlOrder, literals);
    if (!f.sharedPieces.empty()) {
        tr->sharedSql = join(f.sharedPieces, f.sharedOrder, literals);
        tr->sharedValues.reserve(f.values.size());
        for (const auto& source : f.values) {
            if (source.literal >= slots.size()) {
                tr->sharedValues.push_back(source.constant);
                continue;
            }
            const std::string& literal = literals[source.literal];
            if (f.number[source.literal]) {
                long long v = 0;
                std::from_chars(literal.data(), literal.data() + literal.size(), v);
                tr->sharedValues.emplace_back(v);
            } else {
                tr->sharedValues.emplace_back(unquoted(literal));
            }
        }
    }
    tr->typeHints = f.typeHints;
    return tr;
}

Translation Dialect::translateText(const std::string& text, SqlTarget target) {
    return translateWith(text, target, nullptr);
}

std::shared_ptr<const Translation> Dialect::translate(const std::string& text, SqlTarget target) {
    const bool pg = target == SqlTarget::PostgreSql;
    auto& cache = cache_[pg ? 1 : 0];
    {
        std::shared_lock lock(mutex_);
        auto it = cache.find(text);
        if (it != cache.end()) return it->second;
    }
    std::string key;
    Slots slots;
    const bool formed = !pg && detail::scanLiterals(text, key, slots) && !slots.empty();
    std::shared_ptr<const Form> form;
    bool known = false;   // a form was made for the key, or found impossible (null)
    if (formed) {
        std::shared_lock lock(mutex_);
        if (auto it = forms_.find(key); it != forms_.end()) {
            form = it->second;
            known = true;
        }
    }
    std::shared_ptr<const Translation> tr = form ? fromForm(*form, text, slots) : nullptr;
    if (tr && form->writes) return tr;
    if (!tr) {
        tr = std::make_shared<const Translation>(translateText(text, target));
        if (formed && !known) {
            // A form is made for a key met before: a text of its own (a report's) never repeats.
            bool again;
            const size_t hash = std::hash<std::string>{}(key);
            {
                std::unique_lock lock(mutex_);
                again = !seenKeys_.insert(hash).second;
                if (seenKeys_.size() >= 20000) seenKeys_.clear();
            }
            if (again) {
                auto made = makeForm(text, slots, *tr);
                std::unique_lock lock(mutex_);
                if (forms_.size() >= kMaxForms) forms_.clear();
                forms_.emplace(std::move(key), std::move(made));
            }
        }
    }
    std::unique_lock lock(mutex_);
    // Statement texts carry literal values, so the cache is bounded and simply starts over.
    if (cache.size() >= 20000) cache.clear();
    cache.emplace(text, tr);
    return tr;
}

}  // namespace engine

/*
 * Holds rows in memory under a cursor and converts column values between their stored form and
 * text, numbers, Booleans and day counts. A Field holds no value, only its column's index, name
 * and type: getters ask the owning dataset for the value in the current row, and typed setters
 * convert to suit the column and pass the result to setValueAt, which throws in the base class.
 * Opening is left to derived classes, which may also override row access. One process-wide text
 * format shapes floats and dates in both directions, so changing it affects existing fields at
 * once.
 */
#include "engine/DataSet.h"

#include <charconv>
#include <cmath>

#include "engine/Dialect.h"
#include "engine/Tokens.h"

namespace engine {

namespace {

FieldTextFormat& formatStore() {
    static FieldTextFormat format;
    return format;
}

// valueAt returns a reference, so its Null needs an object that outlives the call.
const Value kNull;

std::string floatText(double d) {
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double, at
    // most 24 characters, and ignores the C locale. With ',' as separator, 0.5 becomes "0,5".
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, r.ptr);
    const char sep = fieldTextFormat().decimalSeparator;
    if (sep != '.') {
        for (auto& c : s) {
            if (c == '.') c = sep;
        }
    }
    return s;
}

// A number written alone, with blanks around it and an optional "+".
template <typename T>
bool parseTrimmed(const std::string& text, T& out) {
    const auto b = text.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    const auto e = text.find_last_not_of(' ') + 1;
    const char* first = text.data() + b;
    // from_chars refuses a leading "+", so it is stepped over here.
    if (*first == '+') ++first;
    const auto r = std::from_chars(first, text.data() + e, out);
    // The whole text must be used up and the value must fit T: " +12 " gives 12, while "12a" or,
    // for an integer, "3.5" fails.
    return r.ec == std::errc() && r.ptr == text.data() + e;
}

// Takes a copy because it rewrites the separator to the "." that from_chars expects. With ','
// configured, "1,5" and "1.5" both give 1.5.
bool parseFloat(std::string text, double& out) {
    const char sep = fieldTextFormat().decimalSeparator;
    for (auto& c : text) {
        if (c == sep) c = '.';
    }
    return parseTrimmed(text, out);
}

bool parseInteger(const std::string& text, std::int64_t& out) { return parseTrimmed(text, out); }

bool parseBoolean(const std::string& text, bool& out) {
    if (detail::iequals(text, "TRUE") || text == "1" || detail::iequals(text, "T") || detail::iequals(text, "YES")) {
        out = true;
        return true;
    }
    if (detail::iequals(text, "FALSE") || text == "0" || detail::iequals(text, "F") || detail::iequals(text, "NO")) {
        out = false;
        return true;
    }
    return false;
}

bool toDays(const Value& v, double& days) {
    if (v.isInteger()) { days = static_cast<double>(v.integer()); return true; }
    if (v.isFloat()) { days = v.real(); return true; }
    if (v.isText()) return parseDateTimeText(v.text(), days);
    return false;
}

[[noreturn]] void conversionError(const std::string& text, const std::string& what, const std::string& field) {
    throw Error("'" + text + "' is not a valid " + what + " for field " + field, Error::kConversion);
}

std::string plainText(const Value& v) {
    if (v.isInteger()) return std::to_string(v.integer());
    if (v.isFloat()) return floatText(v.real());
    if (v.isText()) return v.text();
    return {};
}

}  // namespace

void setFieldTextFormat(FieldTextFormat format) { formatStore() = std::move(format); }
const FieldTextFormat& fieldTextFormat() { return formatStore(); }

// ---------------------------------------------------------------------------------------------
// Field

Field::Field(DataSet& owner, int index, std::string name, FieldType type)
    : owner_(owner), index_(index), name_(std::move(name)), type_(type) {}

const Value& Field::AsValue() const { return owner_.valueAt(index_); }

bool Field::IsNull() const { return AsValue().isNull(); }

std::string Field::AsString() const { return TextOf(AsValue()); }

std::string Field::TextOf(const Value& v) const {
    if (v.isNull()) return {};
    switch (type_) {
        case FieldType::Boolean: {
            if (v.isInteger()) return v.integer() != 0 ? "True" : "False";
            if (v.isFloat()) return v.real() != 0 ? "True" : "False";
            bool b;
            if (parseBoolean(v.text(), b)) return b ? "True" : "False";
            conversionError(v.text(), "Boolean value", name_);
        }
        case FieldType::Date:
        case FieldType::DateTime: {
            double days;
            // A date that cannot be read is shown as it is stored instead of raising an error,
            // unlike a Boolean above.
            if (!toDays(v, days)) return plainText(v);
            const auto& fmt = fieldTextFormat();
            if (type_ == FieldType::Date) return fmt.dateToText ? fmt.dateToText(days) : dateText(days);
            if (fmt.dateTimeToText) return fmt.dateTimeToText(days);
            const std::string text = dateTimeText(days);
            // The comparison needs the fixed layout "yyyy-MM-dd hh:nn:ss.zzz", where the time
            // starts at position 11. "2024-05-01 00:00:00.000" is cut to "2024-05-01", and
            // "2024-05-01 08:30:15.250" to "2024-05-01 08:30:15". Milliseconds count in the
            // midnight test, so 00:00:00.250 still shows its time as 00:00:00.
            return text.compare(11, 12, "00:00:00.000") == 0 ? text.substr(0, 10) : text.substr(0, 19);
        }
        default: return plainText(v);
    }
}

double Field::AsFloat() const {
    const Value& v = AsValue();
    if (v.isNull()) return 0;
    if (v.isInteger()) return static_cast<double>(v.integer());
    if (v.isFloat()) return v.real();
    double d;
    if (parseFloat(v.text(), d)) return d;
    // Date text is no plain number, so on date columns it is turned into days once the numeric
    // reading has failed.
    if ((type_ == FieldType::Date || type_ == FieldType::DateTime) && toDays(v, d)) return d;
    conversionError(v.text(), "floating point value", name_);
}

std::int64_t Field::AsInteger() const {
    const Value& v = AsValue();
    if (v.isNull()) return 0;
    if (v.isInteger()) return v.integer();
    // The cast drops the fraction, 2.9 to 2 and -2.9 to -2, whereas text such as "2.9" is refused
    // below.
    if (v.isFloat()) return static_cast<std::int64_t>(v.real());
    std::int64_t i;
    if (parseInteger(v.text(), i)) return i;
    bool b;
    if (type_ == FieldType::Boolean && parseBoolean(v.text(), b)) return b ? 1 : 0;
    conversionError(v.text(), "integer value", name_);
}

bool Field::AsBoolean() const {
    const Value& v = AsValue();
    if (v.isNull()) return false;
    if (v.isInteger()) return v.integer() != 0;
    if (v.isFloat()) return v.real() != 0;
    bool b;
    if (parseBoolean(v.text(), b)) return b;
    conversionError(v.text(), "Boolean value", name_);
}

double Field::AsDateTime() const {
    const Value& v = AsValue();
    if (v.isNull()) return 0;
    double days;
    if (toDays(v, days)) return days;
    conversionError(v.text(), "date and time", name_);
}

void Field::SetValue(const Value& v) { owner_.setValueAt(index_, v); }
void Field::Clear() { SetValue(Value()); }

void Field::SetAsString(const std::string& text) {
    const bool textual = type_ == FieldType::String || type_ == FieldType::Memo || type_ == FieldType::Unknown ||
                         type_ == FieldType::Blob;
    if (textual) return SetValue(Value(text));
    // Text columns have returned by now and keep "" as an empty text; here it means Null.
    if (text.empty()) return Clear();
    switch (type_) {
        case FieldType::Integer: {
            std::int64_t i;
            if (!parseInteger(text, i)) conversionError(text, "integer value", name_);
            return SetAsInteger(i);
        }
        case FieldType::Float: {
            double d;
            if (!parseFloat(text, d)) conversionError(text, "floating point value", name_);
            return SetAsFloat(d);
        }
        case FieldType::Boolean: {
            bool b;
            if (!parseBoolean(text, b)) conversionError(text, "Boolean value", name_);
            return SetAsBoolean(b);
        }
        default: {
            double days;
            const auto& fmt = fieldTextFormat();
            if (fmt.textToDateTime) {
                // The configured reader goes first; when it gives no value, the ISO-like form is
                // still tried.
                if (auto d = fmt.textToDateTime(text)) return SetAsDateTime(*d);
            }
            if (!parseDateTimeText(text, days)) conversionError(text, "date and time", name_);
            return SetAsDateTime(days);
        }
    }
}

void Field::SetAsFloat(double v) {
    switch (type_) {
        // llround takes halves away from zero, so 2.5 is stored as 3 and -2.5 as -3; AsInteger
        // truncates instead.
        case FieldType::Integer: return SetValue(Value(static_cast<long long>(std::llround(v))));
        case FieldType::Boolean: return SetValue(Value(v != 0));
        // A number given to a date column is a day count and is stored as text through
        // SetAsDateTime.
        case FieldType::Date:
        case FieldType::DateTime: return SetAsDateTime(v);
        case FieldType::String:
        case FieldType::Memo: return SetValue(Value(floatText(v)));
        default: return SetValue(Value(v));
    }
}

void Field::SetAsInteger(std::int64_t v) {
    switch (type_) {
        case FieldType::Float: return SetValue(Value(static_cast<double>(v)));
        case FieldType::Boolean: return SetValue(Value(v != 0));
        case FieldType::Date:
        case FieldType::DateTime: return SetAsDateTime(static_cast<double>(v));
        case FieldType::String:
        case FieldType::Memo: return SetValue(Value(std::to_string(v)));
        default: return SetValue(Value(static_cast<long long>(v)));
    }
}

void Field::SetAsBoolean(bool v) {
    if (type_ == FieldType::String || type_ == FieldType::Memo) return SetValue(Value(v ? "True" : "False"));
    SetValue(Value(v));
}

void Field::SetAsDateTime(double v) {
    switch (type_) {
        case FieldType::Date: return SetValue(Value(dateText(v)));
        case FieldType::Float: return SetValue(Value(v));
        default: return SetValue(Value(dateTimeText(v)));
    }
}

// ---------------------------------------------------------------------------------------------
// DataSet

DataSet::~DataSet() = default;

// Destroys the Field objects, so pointers and references got from FindField or Fields end here and
// must be fetched again after reopening.
void DataSet::Close() {
    clearData();
    fields_.clear();
    state_ = DataSetState::Inactive;
}

void DataSet::clearData() {
    rows_.clear();
    cursor_ = 0;
    bof_ = eof_ = true;
}

void DataSet::setFields(const std::vector<std::pair<std::string, FieldType>>& columns) {
    fields_.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
        // The index is the position in each row, so rows must list their values in the order of
        // `columns`.
        fields_.push_back(std::make_unique<Field>(*this, static_cast<int>(i), columns[i].first, columns[i].second));
    }
}

void DataSet::First() {
    cursor_ = 0;
    bof_ = true;
    eof_ = (rowCount() == 0);
}

void DataSet::Next() {
    if (cursor_ + 1 < rowCount()) {
        ++cursor_;
        bof_ = false;
    } else {
        // On the last row the cursor stays and only eof_ changes. With 3 rows the index goes 0, 1,
        // 2 and the third Next() raises eof_, so a loop until Eof() visits each row once.
        eof_ = true;
    }
}

void DataSet::Prior() {
    if (cursor_ > 0) {
        --cursor_;
        // Moving back also leaves the row where Next() stopped: after running off the end of 3
        // rows, Prior() goes to index 1, not 2.
        eof_ = false;
    } else {
        bof_ = true;
    }
}

void DataSet::Last() {
    cursor_ = (rowCount() == 0) ? 0 : rowCount() - 1;
    // Eof() is true at once after Last(), although the last row is current; a backward loop tests
    // Bof() instead.
    eof_ = true;
    bof_ = (rowCount() == 0);
}

bool DataSet::Eof() const { return eof_ || (rowCount() == 0); }
bool DataSet::Bof() const { return bof_ || (rowCount() == 0); }

int DataSet::RecNo() const { return (rowCount() == 0) ? 0 : cursor_ + 1; }

void DataSet::SetRecNo(int recNo) {
    if (recNo < 1 || recNo > rowCount()) return;
    cursor_ = recNo - 1;
    // Both flags drop even on the first or last row, so Bof() is false after SetRecNo(1) until
    // Prior() or First() is called.
    bof_ = eof_ = false;
}

Field& DataSet::Fields(int index) {
    if (index < 0 || index >= FieldCount()) throw Error("Field index out of range: " + std::to_string(index), Error::kGeneral);
    return *fields_[static_cast<size_t>(index)];
}

const Field& DataSet::Fields(int index) const { return const_cast<DataSet*>(this)->Fields(index); }

Field* DataSet::FindField(const std::string& name) {
    for (auto& f : fields_) {
        // With duplicate names, such as two ID columns of a join, the first one wins; the others
        // are reached by index.
        if (detail::iequals(f->FieldName(), name)) return f.get();
    }
    return nullptr;
}

const Field* DataSet::FindField(const std::string& name) const { return const_cast<DataSet*>(this)->FindField(name); }

Field& DataSet::FieldByName(const std::string& name) {
    if (Field* f = FindField(name)) return *f;
    throw Error("Field '" + name + "' not found", Error::kGeneral);
}

const Field& DataSet::FieldByName(const std::string& name) const {
    return const_cast<DataSet*>(this)->FieldByName(name);
}

std::vector<std::string> DataSet::FieldNames() const {
    std::vector<std::string> names;
    for (const auto& f : fields_) names.push_back(f->FieldName());
    return names;
}

std::string DataSet::RecordText(int record, int fieldIndex) const {
    if (record < 0 || record >= rowCount()) return {};
    // A bad field index throws here, while a bad record number has already returned empty text.
    const Field& field = Fields(fieldIndex);
    const Row& row = rowAt(record);
    return fieldIndex < static_cast<int>(row.size()) ? field.TextOf(row[static_cast<size_t>(fieldIndex)]) : std::string();
}

const DataSet::Row& DataSet::rowAt(int record) const { return rows_[static_cast<size_t>(record)]; }

// Reads rows_ directly, not through rowAt(), so a class that keeps its rows elsewhere must
// override this too. The reference lasts only until rows_ changes.
const Value& DataSet::valueAt(int fieldIndex) const {
    if (rows_.empty() || cursor_ >= static_cast<int>(rows_.size())) return kNull;
    const auto& row = rows_[static_cast<size_t>(cursor_)];
    return fieldIndex < static_cast<int>(row.size()) ? row[static_cast<size_t>(fieldIndex)] : kNull;
}

// Every Field setter ends here, so a dataset is read-only unless a derived class overrides this.
void DataSet::setValueAt(int, Value) { throw Error("The dataset is not in edit or insert mode", Error::kState); }

}  // namespace engine

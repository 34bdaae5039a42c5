#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Error.h"
#include "engine/Value.h"

namespace engine {

// How fields turn floats and date-times into text and back. The system sets it once at start-up
// (before any session runs); the defaults give "." and ISO-like texts.
struct FieldTextFormat {
    char decimalSeparator = '.';
    // Text of a date-time value (days since 1899-12-30); empty function = "yyyy-MM-dd hh:nn:ss",
    // the time left out when it is midnight.
    std::function<std::string(double)> dateTimeToText;
    // Text of a date value; empty function = "yyyy-MM-dd".
    std::function<std::string(double)> dateToText;
    // Reads a date-time typed by a user (for AsString assignments); empty function or no value =
    // only "yyyy-MM-dd[ hh:nn[:ss[.zzz]]]" is read.
    std::function<std::optional<double>(const std::string&)> textToDateTime;
};

void setFieldTextFormat(FieldTextFormat format);
const FieldTextFormat& fieldTextFormat();

class DataSet;

// One column of a dataset's current row. Owned by its dataset and valid while the dataset lives;
// the getters read the current row, the setters write the edit buffer of a table in edit or insert
// mode. Conversions follow the declared column type: a Boolean gives "True"/"False", a float its
// shortest text with the decimal separator of FieldTextFormat, Null the empty text.
class Field {
public:
    Field(DataSet& owner, int index, std::string name, FieldType type);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const std::string& FieldName() const { return name_; }
    FieldType DataType() const { return type_; }
    int Index() const { return index_; }

    bool IsNull() const;
    std::string AsString() const;
    // The text AsString gives for this value of the field's type.
    std::string TextOf(const Value& v) const;
    double AsFloat() const;            // Null gives 0
    std::int64_t AsInteger() const;    // Null gives 0; a float is truncated
    bool AsBoolean() const;            // Null gives false
    double AsDateTime() const;         // Null gives 0; days since 1899-12-30
    const Value& AsValue() const;

    // Setters throw Error(kState) unless the owner is a table in edit or insert mode.
    void SetAsString(const std::string& text);  // "" on a non-text column stores Null
    void SetAsFloat(double v);
    void SetAsInteger(std::int64_t v);
    void SetAsBoolean(bool v);
    void SetAsDateTime(double v);               // stored as date text on a Date column
    void SetValue(const Value& v);
    void Clear();                               // stores Null

private:
    DataSet& owner_;
    int index_;
    std::string name_;
    FieldType type_;
};

enum class DataSetState { Inactive, Browse, Edit, Insert };

// Rows read into memory with a cursor over them; Query and Table build on it.
class DataSet {
public:
    DataSet() = default;
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;
    virtual ~DataSet();

    virtual void Open() = 0;
    virtual void Close();
    bool Active() const { return state_ != DataSetState::Inactive; }
    DataSetState State() const { return state_; }

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const { return rowCount() == 0; }
    int RecordCount() const { return rowCount(); }
    int RecNo() const;                       // 1-based; 0 when there is no current row
    void SetRecNo(int recNo);

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    Field& Fields(int index);
    const Field& Fields(int index) const;
    Field& FieldByName(const std::string& name);      // case-insensitive; throws Error(kGeneral)
    const Field& FieldByName(const std::string& name) const;
    Field* FindField(const std::string& name);        // nullptr when absent
    const Field* FindField(const std::string& name) const;
    std::vector<std::string> FieldNames() const;

    // The text of a field of any record (0-based, as AsString gives it) without moving the
    // cursor, so a grid can show a page of rows while the current record stays; empty text out
    // of range. A table reads the record's block when it is not in memory.
    std::string RecordText(int record, int fieldIndex) const;

    // Internal access for Field.
    virtual const Value& valueAt(int fieldIndex) const;
    virtual void setValueAt(int fieldIndex, Value v);

protected:
    using Row = std::vector<Value>;
    virtual int rowCount() const { return static_cast<int>(rows_.size()); }
    // The stored values of a record, 0 <= record < rowCount().
    virtual const Row& rowAt(int record) const;
    void setFields(const std::vector<std::pair<std::string, FieldType>>& columns);
    void clearData();

    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<Row> rows_;
    int cursor_ = 0;           // index of the current row
    bool bof_ = true;
    bool eof_ = true;
    DataSetState state_ = DataSetState::Inactive;
};

// Older spelling, kept for callers written against it.
using Dataset = DataSet;

}  // namespace engine

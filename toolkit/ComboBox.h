#pragma once
// A drop-down list with the semantics the console relies on: index -1 is no selection;
// setting the index from code raises Click before it returns; an index the list does not have
// fails and leaves the list as it was; an editable list shows its design text until an index
// is set, and -1 set from code empties it. A user's choice raises Click too.

#include <QComboBox>
#include <QString>

namespace toolkit {

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr, bool editable = false);

    int ListIndex() const { return currentIndex(); }
    // False (and no change, no Click) for an index outside -1 .. count-1.
    bool SetListIndex(int index);
    // Selected entry's text for a selection-only list, empty with none; the edit text otherwise.
    QString Text() const;
    // Editable lists: the text shown before any index is set (e.g. "请选择").
    void SetDesignText(const QString& text);

signals:
    void Click();     // a selection was made, by the user or from code
    void Change();    // the edit text of an editable list was changed by the user
    void Validate();  // the focus is about to leave the list

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    int indexBeforeInsert_ = -1;
    QString textBeforeInsert_;
};

}  // namespace toolkit

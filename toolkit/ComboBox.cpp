#include "ComboBox.h"

#include <QLineEdit>

namespace toolkit {

ComboBox::ComboBox(QWidget* parent, bool editable) : QComboBox(parent) {
    setEditable(editable);
    if (editable)
        setInsertPolicy(QComboBox::NoInsert);
    // QComboBox selects the first entry added to an empty list; ours hold no selection until
    // one is made. Our slots run after QComboBox's own, so the index is put back here.
    connect(model(), &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        indexBeforeInsert_ = currentIndex();
        textBeforeInsert_ = isEditable() ? currentText() : QString();
    });
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (indexBeforeInsert_ == -1 && currentIndex() != -1) {
            setCurrentIndex(-1);
            if (isEditable())
                setEditText(textBeforeInsert_);
        }
    });
    // A choice by the user counts as Click; choices from code raise it in SetListIndex.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) { emit Click(); });
    if (editable) {
        connect(lineEdit(), &QLineEdit::textEdited, this,
                [this](const QString&) { emit Change(); });
    }
}

bool ComboBox::SetListIndex(int index) {
    if (index < -1 || index >= count())
        return false;
    setCurrentIndex(index);
    if (index == -1 && isEditable())
        setEditText(QString());
    emit Click();
    return true;
}

QString ComboBox::Text() const {
    if (isEditable())
        return currentText();
    return currentIndex() < 0 ? QString() : itemText(currentIndex());
}

void ComboBox::SetDesignText(const QString& text) {
    if (!isEditable())
        return;
    setCurrentIndex(-1);
    setEditText(text);
}

void ComboBox::focusOutEvent(QFocusEvent* event) {
    emit Validate();
    QComboBox::focusOutEvent(event);
}

}  // namespace toolkit

#include "ComboBox.h"

#include <QLineEdit>

namespace toolkit {

ComboBox::ComboBox(QWidget* parent, bool editable) : QComboBox(parent) {
    setEditable(editable);
    if (editable) setInsertPolicy(QComboBox::NoInsert);
    // A choice by the user counts as Click; choices from code raise it in SetListIndex.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) { emit Click(); });
    if (editable) {
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString&) { emit Change(); });
    }
}

bool ComboBox::SetListIndex(int index) {
    if (index < -1 || index >= count()) return false;
    setCurrentIndex(index);
    if (index == -1 && isEditable()) setEditText(QString());
    emit Click();
    return true;
}

QString ComboBox::Text() const {
    if (isEditable()) return currentText();
    return currentIndex() < 0 ? QString() : itemText(currentIndex());
}

void ComboBox::SetDesignText(const QString& text) {
    if (!isEditable()) return;
    setCurrentIndex(-1);
    setEditText(text);
}

void ComboBox::focusOutEvent(QFocusEvent* event) {
    emit Validate();
    QComboBox::focusOutEvent(event);
}

}  // namespace toolkit

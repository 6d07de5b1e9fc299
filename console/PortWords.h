#pragma once
// The window's words for what the port layer reports: Chinese, from the kind and the facts.

#include <QString>

#include "PortError.h"

// The cause of a failure as the window tells it ("" when there is nothing to say).
QString PortWords(const serial::PortFailure& failure);

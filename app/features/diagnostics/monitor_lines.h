#pragma once
// What the keyboard and controller monitor shows of the recorded input samples: which samples
// each view lists, the compact line of a press or release, and the three lines of a raw tile.

#include "app/features/audio/cut_input/gamepad_input_monitor.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lintra {

// Newest first: every sample in the raw view, only presses and releases in the translated one.
QList<GamepadInputSample> monitorVisibleSamples(const QList<GamepadInputSample>& samples, bool raw);
// The centred line when nothing is visible; total: every sample the monitor holds.
QString monitorEmptyText(int total);
QString monitorTranslatedLine(const GamepadInputSample& s);
QStringList monitorTileLines(const GamepadInputSample& s);
// Controller samples and accepted keys stand out in the raw view.
bool monitorTileHighlighted(const GamepadInputSample& s);

// Two decimals, halves away from zero, at least one decimal ("0.13", "1.0").
QString monitorRoundedValue(double v);
// The value in full, at least one decimal ("0.125", "1.0").
QString monitorFullValue(double v);

}  // namespace lintra

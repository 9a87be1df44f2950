// The eleven run log switches Log1 to Log11 of the log switch key, which the
// daemon reads at every tick. Every write stores all eleven, "1" or "0".
#pragma once

#include <QString>

#include <array>

class THVCommon;
struct TTextKey;

class TLogSwitches {
public:
    static constexpr int Count = 11;
    using TStates = std::array<bool, Count>;

    // The quick sets of the log switch window, in its order.
    enum class TQuickSet { Current, Testing, Running, None };

    explicit TLogSwitches(const THVCommon& Common) : common_(Common) {}

    // The category of switch N (1 to 11).
    static QString Category(int N);
    // The same with its key in the language files.
    static TTextKey CategoryText(int N);
    // The short name of log category C (0 to 10, as the log file numbers it;
    // switch C + 1): "begin-end", ..., "warning", "error", "fault", "debug".
    static QString CategoryName(int C);
    // The category a name or number (0 to 10) gives; -1 for none.
    static int CategoryOf(const QString& Text);
    TStates Read() const;
    // Raises TAdminError, restoring the old values, when the store cannot be written.
    void Write(const TStates& States) const;
    // Testing: all on; Running: warnings, errors and faults only; None: all
    // off; Current: as they are.
    static TStates Apply(TQuickSet Set, const TStates& Current);

private:
    const THVCommon& common_;
};

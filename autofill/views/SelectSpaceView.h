#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "autofill/store/SpaceEntry.h"

namespace keelfill::views {

class CircleSymbolButton;
class RowList;

// The workspace chooser before a new entry: a back button (Escape too) with the title "Save into which
// workspace?", then one row per workspace: its product logo, its name ("Workspace" when it has none) and its
// kind, followed by " · " and its URL when it has one.
class SelectSpaceView : public QWidget {
    Q_OBJECT

public:
    SelectSpaceView(std::vector<SpaceEntry> spaces, std::function<void(const SpaceEntry&)> onPick,
                    std::function<void()> onCancel, QWidget* parent = nullptr);

    void setSpaces(std::vector<SpaceEntry> spaces);
    CircleSymbolButton* backButton() const { return back_; }
    // Puts the keyboard on the first workspace's row (on the back button when there is none).
    void focusFirstChoice();
    RowList* list() const { return list_; }

    // The kind line of a workspace row.
    static std::string kindLine(const SpaceEntry& entry);

private:
    CircleSymbolButton* back_;
    RowList* list_;
    std::vector<SpaceEntry> spaces_;
    std::function<void(const SpaceEntry&)> onPick_;
    std::function<void()> onCancel_;
};

} // namespace keelfill::views

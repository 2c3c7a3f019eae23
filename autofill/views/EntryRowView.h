#pragma once

#include <QWidget>
#include <functional>

#include "autofill/store/AutofillRecord.h"
#include "autofill/views/Controls.h"

namespace keelfill::views {

class EntryIconView;
class TextLine;
class VelloranGlyphView;

// Where a record lives: the workspace product's logo in its tint, the workspace label and, when the record names
// its vault, "|", the vault glyph and the vault name.
class ContainerLine : public QWidget {
    Q_OBJECT

public:
    explicit ContainerLine(const AutofillRecord& record, QWidget* parent = nullptr);
    void setRecord(const AutofillRecord& record);

    VelloranGlyphView* logo() const { return logo_; }
    TextLine* workspaceLine() const { return workspace_; }
    TextLine* vaultLine() const { return vault_; }
    bool showsVault() const;

private:
    VelloranGlyphView* logo_;
    TextLine* workspace_;
    TextLine* bar_;
    VelloranGlyphView* vaultGlyph_;
    TextLine* vault_;
};

// A record's row content: badge, name (or "Unknown Name") with " - " and the detail, and the container line.
class EntryRowView : public QWidget {
    Q_OBJECT

public:
    explicit EntryRowView(const AutofillRecord& record, QWidget* parent = nullptr);
    void setRecord(const AutofillRecord& record);

    EntryIconView* icon() const { return icon_; }
    TextLine* nameLine() const { return name_; }
    TextLine* detailLine() const { return detail_; }
    ContainerLine* containerLine() const { return container_; }

private:
    EntryIconView* icon_;
    TextLine* name_;
    TextLine* detail_;
    ContainerLine* container_;
};

// A selectable record row: the row content on a rounded highlight while the pointer is over it.
class HoverRow : public PlainButton {
    Q_OBJECT

public:
    HoverRow(const AutofillRecord& record, std::function<void()> onSelect, QWidget* parent = nullptr);
    void setRecord(const AutofillRecord& record);
    void setOnSelect(std::function<void()> onSelect) { onSelect_ = std::move(onSelect); }
    EntryRowView* content() const { return content_; }

private:
    EntryRowView* content_;
    std::function<void()> onSelect_;
};

} // namespace keelfill::views

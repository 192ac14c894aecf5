/*
 * Builds the rule editor's form from RuleKeyGroups and RuleKeys, one group box per group. Each key
 * gets a Field whose value and set closures wrap its control, plus a hidden problem label and a
 * help line. Load reads every key out of the text through TaggedField, shows it with set and
 * remembers value() as loaded, with Check held off by loading_. Apply writes back, through
 * WithTaggedField, only the keys whose value() now differs, plus [字段名称] when the table's names
 * changed. Check runs again on each edit. SplitFieldRule and JoinFieldRule turn a [字段规则] line into
 * the table's kind, rule and value cells and back again.
 */
#include "config/ui/RuleForm.h"

#include "config/RuleKeys.h"
#include "config/TaggedText.h"
#include "page/PageRule.h"
#include "text/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <vector>

namespace gleaner {
namespace {

// The size is passed along with the pointer, so the view need not end in a NUL.
QString Q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
// Text and QString meet only through UTF-16, so keys and values reach TaggedField, PageRule and
// TextToInt in the same Text form the rest of the program reads.
QString FromCodePage(const Text& text) { return QString::fromStdU16String(ToUtf16(text)); }
Text ToCodePage(const QString& text) { return FromUtf16(text.toStdU16String()); }

// Kinds of rule, the prefix each is written with, in the order the lists show them.
struct KindPrefix {
    const char* kind;
    const char* prefix;
};
// The order here is the order of every kind combo box. 正则 has no prefix, so SplitKind skips it
// while testing prefixes and falls back to it when none matches.
constexpr KindPrefix kKinds[] = {{"正则", ""}, {"CSS", "css:"}, {"XPath", "xpath:"}, {"前后截取", "between:"}};
const QString kAuto = QStringLiteral("自动");

// A key's value as TaggedField reads it from the editor's text.
QString FieldOf(const QString& text, std::string_view key) {
    // Both the text and the key go to TaggedField as Text, and the value comes back as a QString.
    // For example, FieldOf(text, "起始页") is what the form shows for 起始页.
    return FromCodePage(TaggedField(ToCodePage(text), ToCodePage(Q(key))));
}

QLabel* HelpLabel(std::string_view help, QWidget* parent) {
    // Each key's help is a plain gray line under its control.
    auto* label = new QLabel(Q(help), parent);
    label->setStyleSheet(QStringLiteral("color: gray;"));
    return label;
}

// A rule's kind and the rest of it.
std::pair<QString, QString> SplitKind(const QString& rule, bool withAuto) {
    // 自动 is only recognized for keys that allow it, after trimming. It then has no rest. Elsewhere
    // a rule that reads "自动" stays a 正则 rule.
    if (withAuto && rule.trimmed() == kAuto)
        return {kAuto, QString()};
    for (const KindPrefix& k : kKinds)
        if (*k.prefix && rule.startsWith(QLatin1String(k.prefix)))
            return {QString::fromUtf8(k.kind), rule.mid(static_cast<qsizetype>(std::strlen(k.prefix)))};
    // With no known prefix, the whole rule is a 正则 rule: "a(\d+)" gives {"正则", "a(\d+)"}.
    return {QStringLiteral("正则"), rule};
}

QString JoinKind(const QString& kind, const QString& rest) {
    if (kind == kAuto)
        return kAuto;
    for (const KindPrefix& k : kKinds)
        if (kind == QString::fromUtf8(k.kind))
            return QLatin1String(k.prefix) + rest;
    return rest;
}

QString LinesOf(QPlainTextEdit* edit) {
    QString text = edit->toPlainText();
    // Any U+2029 paragraph separator becomes "\n", so a multi-line value has "\n" line ends like
    // the editor text that Apply writes into.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// Why a rule cannot work, in words; empty when it can.
QString RuleProblem(const QString& rule) {
    // Empty and 自动 rules are never compiled, so they never show a problem.
    if (rule.trimmed().isEmpty() || rule.trimmed() == kAuto)
        return {};
    PageRule compiled;
    Text problem;
    // PageRule::Compile decides. On failure its message, converted back from Text, is the problem
    // shown.
    if (compiled.Compile(ToCodePage(rule), problem))
        return {};
    return FromCodePage(problem);
}

// These are the table's column indices, in the same order as the header labels set in MakeFields.
enum FieldColumn { kColumn, kName, kKind, kRule, kValue };

} // namespace

FieldRuleParts SplitFieldRule(const QString& rule) {
    FieldRuleParts parts;
    // "auto:" keeps what follows it, such as a field name, as the rule. This differs from 自动 on a
    // rule key, which drops the rest.
    if (rule.startsWith(QLatin1String("auto:"))) {
        parts.kind = kAuto;
        parts.rule = rule.mid(5);
        return parts;
    }
    auto [kind, rest] = SplitKind(rule, false);
    parts.kind = kind;
    parts.rule = rest;
    // Selectors default to 文本. Only CSS and XPath use the value column, so it is cleared for 正则
    // and 前后截取.
    parts.value = QStringLiteral("文本");
    if (kind == QLatin1String("CSS") || kind == QLatin1String("XPath")) {
        static const QRegularExpression attr(QStringLiteral("::attr\\(([^()]*)\\)$"));
        if (parts.rule.endsWith(QLatin1String("::html"))) {
            parts.rule.chop(6);
            parts.value = QStringLiteral("HTML");
        } else if (const auto m = attr.match(parts.rule); kind == QLatin1String("CSS") && m.hasMatch()) {
            parts.rule.chop(m.capturedLength());
            parts.value = QStringLiteral("属性:") + m.captured(1);
        } else if (kind == QLatin1String("CSS") && parts.rule.endsWith(QLatin1String("::text"))) {
            parts.rule.chop(6);
            parts.value = QStringLiteral("自身文字");
        }
    } else {
        parts.value.clear();
    }
    return parts;
}

QString JoinFieldRule(const FieldRuleParts& parts) {
    // An 自动 row is written as "auto:" plus its rule cell, which SplitFieldRule reads back
    // unchanged.
    if (parts.kind == kAuto)
        return QStringLiteral("auto:") + parts.rule;
    QString rest = parts.rule;
    if (parts.kind == QLatin1String("CSS") || parts.kind == QLatin1String("XPath")) {
        // 文本, or any value not recognized, adds no suffix. ::text and ::attr are only added for
        // CSS, matching what SplitFieldRule takes off.
        const QString value = parts.value.trimmed();
        if (value == QLatin1String("HTML"))
            rest += QStringLiteral("::html");
        else if (parts.kind == QLatin1String("CSS") && value == QStringLiteral("自身文字"))
            rest += QStringLiteral("::text");
        else if (parts.kind == QLatin1String("CSS") && value.startsWith(QStringLiteral("属性:")))
            rest += QStringLiteral("::attr(") + value.mid(3).trimmed() + QLatin1Char(')');
    }
    // JoinKind adds the kind's prefix, giving for example "css:a.t::attr(href)".
    return JoinKind(parts.kind, rest);
}

RuleForm::RuleForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("规则表单"));
    auto* layout = new QVBoxLayout(this);
    // Groups appear in RuleKeyGroups order. Within each group, keys appear in RuleKeys order, and
    // keys whose group is not listed are never shown.
    for (const std::string_view group : RuleKeyGroups()) {
        auto* box = new QGroupBox(Q(group), this);
        box->setObjectName(Q(group));
        auto* form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
        for (const RuleKeyInfo& info : RuleKeys()) {
            if (info.group != group)
                continue;
            // fields_ is keyed by the UTF-8 key. Load, Apply, Check, SetValue and the 测试 handler
            // all find fields through these names.
            Field& field = fields_[std::string(info.key)];
            field.info = &info;
            auto* cell = new QWidget(box);
            auto* column = new QVBoxLayout(cell);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(1);
            column->addWidget(MakeControl(info, field));
            field.problem = new QLabel(cell);
            // Each problem label is named 问题_ plus the key. It stays hidden until Check gives it
            // text.
            field.problem->setObjectName(QStringLiteral("问题_") + Q(info.key));
            field.problem->setStyleSheet(QStringLiteral("color: #c00000;"));
            field.problem->setWordWrap(true);
            field.problem->hide();
            column->addWidget(field.problem);
            column->addWidget(HelpLabel(info.help, cell));
            // Each row is the key's label on the left, with control, problem and help stacked on
            // the right.
            form->addRow(Q(info.label), cell);
        }
        layout->addWidget(box);
    }
    layout->addStretch();
}

QWidget* RuleForm::MakeControl(const RuleKeyInfo& info, Field& field) {
    const QString name = Q(info.key);
    // Each case wires two closures. value gives the text the file would hold, and set shows a
    // value read from the file.
    switch (info.kind) {
    case RuleKeyKind::Text:
    case RuleKeyKind::Columns: {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        if (info.kind == RuleKeyKind::Columns)
            edit->setPlaceholderText(QStringLiteral("如 1,3"));
        // Text and column keys hold exactly what was typed, with no trimming.
        field.value = [edit] { return edit->text(); };
        field.set = [edit](const QString& v) { edit->setText(v); };
        connect(edit, &QLineEdit::textChanged, this, &RuleForm::Check);
        return edit;
    }
    case RuleKeyKind::Lines: {
        auto* edit = new QPlainTextEdit(this);
        edit->setObjectName(name);
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 4 + 10);
        field.value = [edit] { return LinesOf(edit); };
        field.set = [edit](const QString& v) { edit->setPlainText(v); };
        connect(edit, &QPlainTextEdit::textChanged, this, &RuleForm::Check);
        return edit;
    }
    case RuleKeyKind::Number: {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(name);
        // QSpinBox clamps setValue into low..high, so a file value outside the range shows, and is
        // written back, as the nearest bound.
        spin->setRange(info.low, info.high);
        field.value = [spin] { return QString::number(spin->value()); };
        const QString fallback = Q(info.fallback);
        field.set = [spin, fallback](const QString& v) {
            // A blank value shows the key's fallback. Since Load takes loaded from value()
            // afterwards, a blank key is not counted as changed.
            spin->setValue(TextToInt(ToCodePage(v.trimmed().isEmpty() ? fallback : v)));
        };
        connect(spin, &QSpinBox::valueChanged, this, &RuleForm::Check);
        return spin;
    }
    case RuleKeyKind::Switch: {
        auto* box = new QCheckBox(this);
        box->setObjectName(name);
        // Switch and Mode controls are not connected to Check, since Check judges no value of
        // theirs.
        field.value = [box] { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
        // Only a value that TextToInt reads as 1 is checked. Any other value shows unchecked and,
        // once changed, is written as "0".
        field.set = [box](const QString& v) { box->setChecked(TextToInt(ToCodePage(v)) == 1); };
        return box;
    }
    case RuleKeyKind::Mode: {
        auto* choice = new QComboBox(this);
        choice->setObjectName(name);
        choice->addItems({QStringLiteral("直接下载"), QStringLiteral("在浏览器中打开"), QStringLiteral("在浏览器中点击翻页")});
        field.value = [choice] { return QString::number(choice->currentIndex()); };
        field.set = [choice](const QString& v) {
            const int mode = TextToInt(ToCodePage(v));
            // The mode is the combo box index. Any number other than 1 or 2, including a blank,
            // shows the first choice.
            choice->setCurrentIndex(mode == 1 || mode == 2 ? mode : 0);
        };
        return choice;
    }
    case RuleKeyKind::Rule:
        return MakeRule(info, field);
    case RuleKeyKind::Fields:
        return MakeFields(field);
    }
    return new QWidget(this);
}

QWidget* RuleForm::MakeRule(const RuleKeyInfo& info, Field& field) {
    const QString name = Q(info.key);
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* kind = new QComboBox(row);
    kind->setObjectName(name + QStringLiteral("_方式"));
    for (const KindPrefix& k : kKinds)
        kind->addItem(QString::fromUtf8(k.kind));
    // 自动 is offered only for keys marked automatic, matching SplitKind's withAuto.
    if (info.automatic)
        kind->addItem(kAuto);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(name);
    auto* test = new QPushButton(QStringLiteral("测试"), row);
    test->setObjectName(name + QStringLiteral("_测试"));
    line->addWidget(kind);
    line->addWidget(edit, 1);
    line->addWidget(test);
    const bool withAuto = info.automatic;
    field.value = [kind, edit] { return JoinKind(kind->currentText(), edit->text()); };
    field.set = [kind, edit, withAuto](const QString& v) {
        const auto [k, rest] = SplitKind(v, withAuto);
        kind->setCurrentText(k);
        edit->setText(rest);
        // The edit is disabled while 自动 is chosen, because JoinKind ignores its text.
        edit->setEnabled(k != kAuto);
    };
    // Changing the kind re-enables or disables the edit and checks again, since the joined value
    // changed.
    connect(kind, &QComboBox::currentTextChanged, this, [this, edit](const QString& k) {
        edit->setEnabled(k != kAuto);
        Check();
    });
    connect(edit, &QLineEdit::textChanged, this, &RuleForm::Check);
    // The handler gets the key's own name, so the caller knows which rule to test.
    connect(test, &QPushButton::clicked, this, [this, name] {
        if (testHandler_)
            testHandler_(name);
    });
    return row;
}

QWidget* RuleForm::MakeFields(Field& field) {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableWidget(0, 5, box);
    table_->setObjectName(QStringLiteral("字段规则"));
    table_->setHorizontalHeaderLabels({QStringLiteral("列"), QStringLiteral("名称"), QStringLiteral("方式"),
                                       QStringLiteral("规则"), QStringLiteral("取值")});
    table_->horizontalHeader()->setSectionResizeMode(kRule, QHeaderView::Stretch);
    table_->verticalHeader()->hide();
    table_->setMinimumHeight(150);
    auto* buttons = new QHBoxLayout();
    auto* add = new QPushButton(QStringLiteral("添加字段"), box);
    add->setObjectName(QStringLiteral("添加字段"));
    auto* remove = new QPushButton(QStringLiteral("删除字段"), box);
    remove->setObjectName(QStringLiteral("删除字段"));
    auto* test = new QPushButton(QStringLiteral("测试"), box);
    test->setObjectName(QStringLiteral("字段规则_测试"));
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(test);
    column->addWidget(table_);
    column->addLayout(buttons);

    const auto addRow = [this](int number, const QString& name, const FieldRuleParts& parts) {
        const QSignalBlocker quiet(table_); // each item in place before anything looks at the row
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, kColumn, new QTableWidgetItem(QString::number(number)));
        table_->setItem(row, kName, new QTableWidgetItem(name));
        auto* kind = new QComboBox(table_);
        for (const KindPrefix& k : kKinds)
            kind->addItem(QString::fromUtf8(k.kind));
        kind->addItem(kAuto);
        // The kind is set while signals are still blocked and before the connect, so building a
        // row never calls Check for it.
        kind->setCurrentText(parts.kind);
        table_->setCellWidget(row, kKind, kind);
        connect(kind, &QComboBox::currentTextChanged, this, &RuleForm::Check);
        table_->setItem(row, kRule, new QTableWidgetItem(parts.rule));
        table_->setItem(row, kValue, new QTableWidgetItem(parts.value));
    };
    // The lambda is kept so SetField can append rows the same way the buttons and set do.
    addRow_ = addRow;
    // A new row takes the smallest column number not yet used: with rows 1, 2 and 4 it gets 3.
    connect(add, &QPushButton::clicked, this, [this, addRow] {
        std::set<int> used;
        for (int r = 0; r < table_->rowCount(); ++r)
            used.insert(table_->item(r, kColumn)->text().toInt());
        int next = 1;
        while (used.count(next))
            ++next;
        addRow(next, QString(), {QStringLiteral("CSS"), QString(), QStringLiteral("文本")});
        Check();
    });
    // removeRow also emits rowsRemoved, connected below, so Check may run twice here.
    connect(remove, &QPushButton::clicked, this, [this] {
        if (table_->currentRow() >= 0)
            table_->removeRow(table_->currentRow());
        Check();
    });
    connect(test, &QPushButton::clicked, this, [this] {
        if (testHandler_)
            testHandler_(QStringLiteral("字段规则"));
    });
    // Editing any cell text re-validates the table. Cells changed inside addRow are not reported,
    // because of the blocker.
    connect(table_, &QTableWidget::itemChanged, this, &RuleForm::Check);
    // rowsRemoved also fires when set clears the table with setRowCount(0). During Load, loading_
    // makes that Check return at once.
    connect(table_->model(), &QAbstractItemModel::rowsRemoved, this, &RuleForm::Check);

    // Each row becomes "N=rule", joined by "\n". Names are not written here: they belong to
    // [字段名称], which Names and Apply handle.
    field.value = [this] {
        QStringList lines;
        for (int r = 0; r < table_->rowCount(); ++r) {
            const auto* kind = qobject_cast<QComboBox*>(table_->cellWidget(r, kKind));
            const FieldRuleParts parts{kind ? kind->currentText() : QString(), table_->item(r, kRule)->text(),
                                       table_->item(r, kValue)->text()};
            lines << table_->item(r, kColumn)->text().trimmed() + QLatin1Char('=') + JoinFieldRule(parts);
        }
        return lines.join(QLatin1Char('\n'));
    };
    // Rows are rebuilt from scratch with empty names. Load fills in the names afterwards from
    // [字段名称].
    field.set = [this, addRow](const QString& v) {
        table_->setRowCount(0);
        for (QString line : v.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // Blank lines and lines without '=' are dropped, so the table does not keep them.
            if (line.trimmed().isEmpty() || equals < 0)
                continue;
            // A column that toInt cannot read shows as 0, which Check then reports as out of
            // range.
            addRow(line.left(equals).trimmed().toInt(), QString(), SplitFieldRule(line.mid(equals + 1).trimmed()));
        }
    };
    return box;
}

void RuleForm::Load(const QString& text) {
    // Each set below fires its control's change signal. loading_ makes those Check calls return at
    // once.
    loading_ = true;
    for (auto& [key, field] : fields_) {
        field.set(FieldOf(text, key));
        // loaded is the control's own reading, not the raw text. A value the control normalizes,
        // such as a clamped number or a trimmed choice, is therefore unchanged until the user
        // edits it.
        field.loaded = field.value();
    }
    // Names of the fields, "N=名称" a line, kept beside their rules.
    std::map<int, QString> names;
    for (const QString& line : FieldOf(text, "字段名称").split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 skips lines that begin with '=', since they give no column.
        if (equals > 0)
            names[line.left(equals).trimmed().toInt()] = line.mid(equals + 1).trimmed();
    }
    for (int r = 0; r < table_->rowCount(); ++r)
        table_->item(r, kName)->setText(names[table_->item(r, kColumn)->text().toInt()]);
    loading_ = false;
    // loadedNames_ is taken only after the names are filled, so Apply writes [字段名称] only when a
    // name actually changes.
    loadedNames_ = Names();
    Check();
}

bool RuleForm::SetValue(const QString& key, const QString& value) {
    // The key is looked up by its UTF-8 bytes. The [字段规则] table is refused, because rows go in
    // through SetField.
    const auto it = fields_.find(key.toStdString());
    if (it == fields_.end() || it->second.info->kind == RuleKeyKind::Fields)
        return false;
    it->second.set(value);
    // Check runs here because set on a switch or mode control does not trigger it by itself.
    Check();
    return true;
}

void RuleForm::SetField(int column, const QString& name, const QString& rule) {
    const FieldRuleParts parts = SplitFieldRule(rule);
    // The first row whose trimmed column number matches is updated in place.
    for (int r = 0; r < table_->rowCount(); ++r) {
        if (table_->item(r, kColumn)->text().trimmed().toInt() != column)
            continue;
        if (auto* kind = qobject_cast<QComboBox*>(table_->cellWidget(r, kKind)))
            kind->setCurrentText(parts.kind);
        table_->item(r, kRule)->setText(parts.rule);
        table_->item(r, kValue)->setText(parts.value);
        // An empty name keeps the row's current name.
        if (!name.isEmpty())
            table_->item(r, kName)->setText(name);
        Check();
        return;
    }
    // Without a matching row a new one is appended, with the column number given.
    addRow_(column, name, parts);
    Check();
}

QString RuleForm::Names() const {
    QStringList lines;
    // Rows without a name are left out, so a table of unnamed fields gives an empty [字段名称].
    for (int r = 0; r < table_->rowCount(); ++r)
        if (!table_->item(r, kName)->text().trimmed().isEmpty())
            lines << table_->item(r, kColumn)->text().trimmed() + QLatin1Char('=') +
                         table_->item(r, kName)->text().trimmed();
    return lines.join(QLatin1Char('\n'));
}

QString RuleForm::Apply(const QString& text) const {
    // A key is written only when value() now differs from what Load recorded for it.
    std::vector<std::pair<std::string, QString>> changes;
    for (const auto& [key, field] : fields_)
        if (const QString now = field.value(); now != field.loaded)
            changes.emplace_back(key, now);
    if (const QString names = Names(); names != loadedNames_)
        changes.emplace_back("字段名称", names);
    if (changes.empty())
        return text; // untouched: not even converted
    Text out = ToCodePage(text);
    // Keys are written in fields_ order, which is byte order of the UTF-8 key, then [字段名称]. Each
    // goes in with "\n" line ends, the ends of the editor text.
    for (const auto& [key, value] : changes)
        out = WithTaggedField(out, ToCodePage(Q(key)), ToCodePage(value), "\n");
    return FromCodePage(out);
}

QStringList RuleForm::Problems() const {
    // Each line is the field's label, a full-width colon and the text its problem label shows.
    QStringList all;
    // A value the user did not touch is the file's business, not the form's.
    for (const auto& [key, field] : fields_)
        if (!field.problem->text().isEmpty() && field.value() != field.loaded)
            all << Q(field.info->label) + QStringLiteral("：") + field.problem->text();
    return all;
}

void RuleForm::Check() {
    // Nothing is judged while Load is still setting the controls.
    if (loading_)
        return;
    for (auto& [key, field] : fields_) {
        QString problem;
        const RuleKeyInfo& info = *field.info;
        if (info.kind == RuleKeyKind::Rule) {
            problem = RuleProblem(field.value());
            // 列表项规则 must be a selector. A non-empty value that compiles but is not written with
            // "css:" or "xpath:" is refused.
            if (problem.isEmpty() && key == "列表项规则" && !field.value().trimmed().isEmpty() &&
                !field.value().startsWith(QLatin1String("css:")) && !field.value().startsWith(QLatin1String("xpath:")))
                problem = QStringLiteral("列表项规则只能是 CSS 或 XPath");
        } else if (info.kind == RuleKeyKind::Fields) {
            std::set<int> seen;
            // The loop stops at the first bad row, so only one table problem shows at a time.
            for (int r = 0; r < table_->rowCount() && problem.isEmpty(); ++r) {
                bool number = false;
                const int col = table_->item(r, kColumn)->text().trimmed().toInt(&number);
                const auto* kind = qobject_cast<QComboBox*>(table_->cellWidget(r, kKind));
                const QString rule = JoinFieldRule(
                    {kind ? kind->currentText() : QString(), table_->item(r, kRule)->text(), table_->item(r, kValue)->text()});
                // Column numbers must read as whole numbers from 1 to 15: "0", "16" and "a" are
                // all refused.
                if (!number || col < 1 || col > 15)
                    problem = QStringLiteral("第%1行：列号须在 1 到 15 之间").arg(r + 1);
                else if (!seen.insert(col).second)
                    problem = QStringLiteral("第%1行：第%2列已有规则").arg(r + 1).arg(col);
                else if (kind && kind->currentText() != kAuto)
                    if (const QString p = RuleProblem(rule); !p.isEmpty())
                        problem = QStringLiteral("第%1行：").arg(r + 1) + p;
            }
        } else if (key == "结束页") {
            // 结束页 is compared with 起始页 through their value() strings read as ints.
            const int start = fields_.at("起始页").value().toInt();
            const int end = field.value().toInt();
            const bool anyKeySet = !fields_.at("采集网址前面").value().isEmpty() ||
                                   !fields_.at("第一页网址").value().isEmpty();
            // The check applies only when 采集网址前面 or 第一页网址 is set. The long long difference cannot
            // overflow: start 1 and end 1 give 0, which is refused.
            if (anyKeySet && static_cast<long long>(end) - start < 1)
                problem = QStringLiteral("结束页须大于起始页，否则一页也不采集");
        }
        // Every field's label is reset on each pass, so a problem disappears once its cause is
        // fixed.
        field.problem->setText(problem);
        field.problem->setVisible(!problem.isEmpty());
    }
}

} // namespace gleaner

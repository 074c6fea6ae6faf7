/*
 * Keeps hand-placed controls in step with their parent's size. setAnchors finds or creates one
 * event filter per parent and registers the control there. On each size change the filter adds the
 * difference to its own unrounded record of every living control, then applies the rounded
 * rectangle. A control whose geometry no longer matches what was last set has its record restarted
 * from where it stands.
 */
#include "platform/anchors.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace platform {

namespace {

// One per parent: moves and sizes the anchored children when the parent's size changes.
class AnchorKeeper : public QObject
{
public:
    explicit AnchorKeeper(QWidget* parent)
        : QObject(parent), m_parent(parent), m_size(parent->size())
    {
        setObjectName(QStringLiteral("platformAnchorKeeper"));
        parent->installEventFilter(this);
    }

    void add(QWidget* control, int anchors)
    {
        // Registering a control again replaces its entry, so one resize never moves it twice.
        std::erase_if(m_controls, [control](const Entry& e) { return e.control == control; });
        Entry entry{control, anchors, {}, {}, {}};
        rebase(entry, m_size);
        m_controls.push_back(entry);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize)
            follow(m_parent->size());
        // The parent still handles its own resize event.
        return false;
    }

private:
    struct Entry
    {
        QPointer<QWidget> control;
        int anchors;
        QRectF wanted;  // where the anchors put it, unclamped
        QRect applied;  // what was last set
        QPointF centre; // as fractions of the parent's size, for an axis without anchors
    };

    static void rebase(Entry& entry, const QSize& parentSize)
    {
        const QRect g = entry.control->geometry();
        entry.wanted = QRectF(g);
        entry.applied = g;
        // At least 1, so that an empty parent causes no division by zero.
        const QSizeF size(std::max(parentSize.width(), 1), std::max(parentSize.height(), 1));
        entry.centre = QPointF((g.x() + g.width() / 2.0) / size.width(),
                               (g.y() + g.height() / 2.0) / size.height());
    }

    // With the parent growing from 400 to 500, both anchors widen by 100 and high alone shifts by
    // 100. With neither, a centre at 0.25 and a length of 50 give a start of 125 - 25 = 100. Low
    // alone changes nothing.
    static void followAxis(qreal& start, qreal& length, qreal delta, bool low, bool high,
                           qreal centreFraction, int newSize)
    {
        if (low && high)
            length += delta;
        else if (high)
            start += delta;
        else if (!low)
            start = centreFraction * newSize - length / 2.0;
    }

    void follow(const QSize& size)
    {
        if (size == m_size)
            return;
        const QSize old = m_size;
        m_size = size;
        // Destroyed controls leave null pointers, which the loop below would dereference.
        std::erase_if(m_controls, [](const Entry& e) { return e.control.isNull(); });
        for (Entry& entry : m_controls) {
            if (entry.control->geometry() != entry.applied)
                rebase(entry, old); // moved by the program since: its new place counts
            qreal x = entry.wanted.x(), y = entry.wanted.y();
            qreal w = entry.wanted.width(), h = entry.wanted.height();
            followAxis(x, w, size.width() - old.width(), entry.anchors & AnchorLeft,
                       entry.anchors & AnchorRight, entry.centre.x(), size.width());
            followAxis(y, h, size.height() - old.height(), entry.anchors & AnchorTop,
                       entry.anchors & AnchorBottom, entry.centre.y(), size.height());
            // Kept unrounded and possibly negative: a width of 100 shrunk by 130 is stored as -30
            // but set as 0, and growing by 130 restores 100.
            entry.wanted = QRectF(x, y, w, h);
            entry.applied =
                QRect(qRound(x), qRound(y), std::max(qRound(w), 0), std::max(qRound(h), 0));
            entry.control->setGeometry(entry.applied);
        }
    }

    QWidget* m_parent;
    QSize m_size;
    std::vector<Entry> m_controls;
};

} // namespace

void setAnchors(QWidget* control, int anchors)
{
    QWidget* parent = control ? control->parentWidget() : nullptr;
    if (!parent)
        return;
    // The cast relies on the object name, which the keeper's constructor sets. The parent owns the
    // keeper and deletes it.
    auto* keeper = static_cast<AnchorKeeper*>(parent->findChild<QObject*>(
        QStringLiteral("platformAnchorKeeper"), Qt::FindDirectChildrenOnly));
    if (!keeper)
        keeper = new AnchorKeeper(parent);
    keeper->add(control, anchors);
}

} // namespace platform

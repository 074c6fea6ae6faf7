#pragma once

#include "platform/progress.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// What a test sees of one piece of work begun through the dialog services: what it said it does,
// its steps, whether it may be stopped, every text set on the way and how far it got. The work
// may be told to stop once it has reached a step, as a storekeeper's "Отмена" would.
struct ProgressRecord
{
    QString what;
    qint64 total = 0;
    bool stoppable = false;
    QStringList texts;    // set while it ran, in order
    qint64 lastDone = -1; // the done of the last advance; -1: never advanced
    qint64 advances = 0;
    bool ended = false;             // the work has let its progress go
    std::optional<qint64> stopFrom; // advance answers stop from this done on
    bool stopAnswered = false;      // advance has answered stop
};

// The progress handed to the work: writes into its record, which the dialog services keep.
class RecordingProgress : public platform::Progress
{
public:
    explicit RecordingProgress(std::shared_ptr<ProgressRecord> record) : m_record(std::move(record))
    {}
    ~RecordingProgress() override;
    bool advance(qint64 done) override;
    void setText(const QString& what) override;

private:
    std::shared_ptr<ProgressRecord> m_record;
};

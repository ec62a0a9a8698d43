// Answers the program's real modal windows as a user would: it waits for each
// expected message box, checks its text and where it opened, then presses a
// key or a button on it (real key and mouse events) or closes it with its
// close box. A modal window nobody expected (a second question, a file
// dialog) is noted and closed, so that a fault fails the test instead of
// hanging it.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class BoxAnswerer {
public:
    enum class Answer { Escape, CloseBox, Button, Enter };
    struct Step {
        std::string text;   // a part of the box's text
        Answer answer = Answer::Escape;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
    };
    struct Seen {
        std::string text, title;
        QStringList buttons;
        QPoint centre, ownerCentre;
        bool hadOwner = false;
    };

    explicit BoxAnswerer(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        m_clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    // Runs `op` (which opens the boxes from its own nested loops), then
    // waits until every step was answered or the deadline passed.
    void run(const std::function<void()>& op, int deadlineMs = 10000)
    {
        m_deadline = deadlineMs;
        op();
        while (m_next < m_steps.size() && m_clock.elapsed() < m_deadline) QTest::qWait(5);
        m_timer.stop();
    }

    bool allAnswered() const { return m_next == m_steps.size(); }
    const std::vector<Seen>& seen() const { return m_seen; }
    const std::vector<std::string>& unexpected() const { return m_unexpected; }

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == m_handled) return;
        m_handled = w;
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || m_next >= m_steps.size() || box->text().toStdString().find(m_steps[m_next].text) == std::string::npos) {
            m_unexpected.push_back(box ? box->text().toStdString() : w->metaObject()->className());
            closeLater(w);
            return;
        }
        Seen s;
        s.text = box->text().toStdString();
        s.title = box->windowTitle().toStdString();
        for (QAbstractButton* b : box->buttons()) s.buttons << b->text();
        s.centre = box->frameGeometry().center();
        if (QWidget* owner = box->parentWidget()) {
            s.hadOwner = true;
            s.ownerCentre = owner->window()->frameGeometry().center();
        }
        m_seen.push_back(s);
        const Step step = m_steps[m_next++];
        // Answered from the loop, not from inside the box's show.
        QPointer<QMessageBox> p(box);
        QTimer::singleShot(0, [p, step] {
            if (!p) return;
            switch (step.answer) {
            case Answer::Escape: QTest::keyClick(p.data(), Qt::Key_Escape); break;
            case Answer::Enter: QTest::keyClick(p.data(), Qt::Key_Return); break;
            case Answer::CloseBox: p->close(); break;
            case Answer::Button:
                if (QAbstractButton* b = p->button(step.button)) QTest::mouseClick(b, Qt::LeftButton);
                break;
            }
        });
    }
    static void closeLater(QWidget* w)
    {
        QPointer<QWidget> p(w);
        QTimer::singleShot(0, [p] {
            if (auto* d = qobject_cast<QDialog*>(p.data())) d->reject();
            else if (p) p->close();
        });
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    QPointer<QWidget> m_handled;
    std::vector<Seen> m_seen;
    std::vector<std::string> m_unexpected;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_deadline = 10000;
};

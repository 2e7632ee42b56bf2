#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;
class QTimer;

// The page about the app's developer: a dark header with the avatar, name and role, the social
// buttons, "Let's Collaborate", the tech-stack chips and a footer with the version. Sections
// appear one after another as the page opens.
class DeveloperInfoScreen : public QWidget {
    Q_OBJECT
public:
    explicit DeveloperInfoScreen(QWidget *parent = nullptr);
    ~DeveloperInfoScreen() override;

    // The five sections in order (info, social, contact, skills, footer), for tests.
    QList<QWidget *> sections() const;
    bool isRevealed(int section) const;

    // Font Awesome faces by style, loaded from the resources once.
    static QFont solidFont(int pixelSize);
    static QFont regularFont(int pixelSize);
    static QFont brandsFont(int pixelSize);
    static QString poppins();
    static QString sourceCodePro();

private:
    QWidget *_buildFuturisticHeader();
    QWidget *_buildInfoSection();
    QWidget *_buildSocialLinks();
    QWidget *_buildContactButton();
    QWidget *_buildSkillsSection();
    QWidget *_buildFooter();
    QWidget *_buildAnimatedSection(QWidget *section, int delayMs);

    QList<QWidget *> m_sections;
    QList<QPointer<QTimer>> m_timers;
};

// The heart of the footer, growing to 1.2 and back every second.
class PulsingHeart : public QWidget {
    Q_OBJECT
public:
    explicit PulsingHeart(QWidget *parent = nullptr);
    double scale() const { return m_scale; }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_animation;
    double m_scale = 1.0;
};

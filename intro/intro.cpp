// The intro: the titles slide out of a grey line, insects fly, two flames and a fuse, and the
// game's name burns until a key is pressed.
#include "intro/intro.h"

#include <cstring>

#include "intro/effects.h"
#include "video/pcx.h"
#include "video/video.h"

namespace zelvor {

namespace {

constexpr uint32_t kFirstStoreBytes = 64000;
constexpr uint32_t kSecondStoreBytes = 20000;
constexpr uint8_t kLineColour = 64;
constexpr uint8_t kFullHeat = 63;

// A frame: what was drawn into the intro page goes on screen at the retrace, then is cleared.
void showFrame(Game& g, Machine& m) {
    waitRetrace(m);
    copyPage(m, g.intro.introPage, &m.visible());
    clearPage(g.intro.introPage, 0);
}

void pause(Machine& m, int retraces) {
    for (int n = 0; n < retraces; ++n) {
        waitRetrace(m);
        if (m.keyPressed()) break;
    }
}

int16_t centredX(const Game& g, uint8_t sprite) {
    return int16_t(160 - g.video.atlas.entries[sprite].width / 2);
}

// The lower title slides down out of the line, the upper one rises out of it.
void titleFrame(Game& g, Machine& m, uint8_t upper, uint8_t lower, int k) {
    Page* page = g.intro.introPage;
    drawIntroSprite(g, lower, centredX(g, lower), int16_t(75 + k), page, false);
    // Blank the band above the line: what of the lower title is not yet out stays hidden.
    for (int n = 1; n <= 30; ++n)
        drawLine(g.video, 20, int16_t(100 - n), 300, int16_t(100 - n), 0, page);
    drawIntroSpriteTop(g, upper, centredX(g, upper), int16_t(100 - k), uint8_t(k), page);
    drawLine(g.video, 50, 100, 270, 100, kLineColour, page);
    showFrame(g, m);
    m.delay(30);
}

void lineFrame(Game& g, Machine& m, int k) {
    drawLine(g.video, int16_t(160 - k), 100, int16_t(160 + k), 100, kLineColour, g.intro.introPage);
    showFrame(g, m);
}

void firstPicture(Game& g, Machine& m) {
    IntroState& in = g.intro;
    setIntroPalette(m);
    in.introPage = takePage(m);
    loadPcx(m, in.introPage, "intro1.pcx");
    in.introStore = static_cast<uint8_t*>(m.heapTake(kFirstStoreBytes));
    in.introStoreBytes = kFirstStoreBytes;
    std::memset(in.introStore, 0, kFirstStoreBytes);
    setFirstPictureSprites(g);
    cutIntroSprites(g, 4);
    clearPage(in.introPage, 0);

    // The line opens.
    for (int k = 1; k <= 111; ++k) {
        lineFrame(g, m, k);
        if (m.keyPressed()) break;
    }

    // Two titles at a time, out of the line and back in.
    static constexpr uint8_t kTitles[2][2] = {{1, 2}, {3, 4}};
    for (const auto& titles : kTitles) {
        for (int k = 1; k <= 31; ++k) {
            titleFrame(g, m, titles[0], titles[1], k);
            if (m.keyPressed()) break;
        }
        pause(m, 71);
        for (int k = 30; k >= 0; --k) {
            titleFrame(g, m, titles[0], titles[1], k);
            if (m.keyPressed()) break;
        }
        if (m.keyPressed()) break;
    }

    // The line closes.
    for (int k = 109; k >= 1; --k) {
        lineFrame(g, m, k);
        if (m.keyPressed()) break;
    }

    releasePage(m, in.introPage);
    m.heapRelease(in.introStore, kFirstStoreBytes);
    in.introStore = nullptr;
}

void secondPicture(Game& g, Machine& m) {
    IntroState& in = g.intro;
    in.introPage = takePage(m);
    loadPcx(m, in.introPage, "intro.PCX");
    in.firePage = takePage(m);
    in.introStore = static_cast<uint8_t*>(m.heapTake(kSecondStoreBytes));
    in.introStoreBytes = kSecondStoreBytes;
    setSecondPictureSprites(g);
    std::memset(in.introStore, 0, kSecondStoreBytes);
    cutIntroSprites(g, 7);

    pause(m, 26);  // the last frame of the closing line still stands
    clearPage(in.introPage, 0);
    clearPage(in.firePage, 0);
    clearPage(&m.visible(), 0);
    pause(m, 51);

    Page* page = in.introPage;
    Page* fire = in.firePage;

    // A group flies in from the right.
    for (int k = 280; k >= 5; --k) {
        drawIntroSprite(g, 2, int16_t(k), 30, page, true);
        drawIntroSprite(g, 2, int16_t(k + 10), 20, page, true);
        drawIntroSprite(g, 2, int16_t(k + 10), 40, page, true);
        drawIntroSprite(g, 2, int16_t(k + 20), 50, page, true);
        showFrame(g, m);
        if (m.keyPressed()) break;
    }

    // Two pairs cross.
    for (int k = 320; k >= 5; --k) {
        drawIntroSprite(g, 2, int16_t(k), 20, page, true);
        drawIntroSprite(g, 2, int16_t(k), 30, page, true);
        drawIntroSprite(g, 2, int16_t(320 - k), 25, page, false);
        drawIntroSprite(g, 2, int16_t(320 - k), 35, page, false);
        showFrame(g, m);
        if (m.keyPressed()) break;
    }

    // Two sparks fall.
    for (int k = 0; k <= 150; ++k) {
        drawIntroSprite(g, 3, 20, int16_t(k), page, false);
        drawIntroSprite(g, 3, 30, int16_t(k + 10), page, false);
        showFrame(g, m);
        if (m.keyPressed()) break;
    }

    // Where they landed, two flames.
    for (int n = 0; n < 31; ++n) {
        putPixel(g.video, 20, 150, kFullHeat, fire);
        putPixel(g.video, 30, 150, kFullHeat, fire);
        fireStep(g, m);
        waitRetrace(m);
        copyPage(m, fire, &m.visible());
        if (m.keyPressed()) break;
    }

    // A black line climbs over the flames and puts them out.
    for (int k = 0; k <= 50; ++k) {
        drawLine(g.video, 10, int16_t(150 - k), 70, int16_t(150 - k), 0, fire);
        fireStep(g, m);
        waitRetrace(m);
        copyPage(m, fire, &m.visible());
        if (m.keyPressed()) break;
    }

    // The fuse burns along the bottom and the name catches fire from left to right. From here
    // on the intro page keeps what is drawn into it.
    for (int fuse = 0;;) {
        if (fuse < 300) {
            fuse += 3;
            putPixel(g.video, int16_t(fuse), 150, kFullHeat, fire);
        }
        fireStep(g, m);
        waitRetrace(m);
        drawFireTextured(g, 7, 10, 105, fire, page);
        waitRetrace(m);
        copyPage(m, page, &m.visible());
        if (fuse >= 300 || m.keyPressed()) break;
    }

    // The name burns as fast as the machine goes, until a key comes.
    do {
        fireStep(g, m);
        drawFireTextured(g, 7, 10, 105, fire, page);
        drawFireTextured(g, 6, 242, 102, fire, page);
        copyPage(m, page, &m.visible());
    } while (!m.keyPressed());

    clearPage(&m.visible(), 0);
    releasePage(m, in.introPage);
    releasePage(m, in.firePage);
    m.heapRelease(in.introStore, kSecondStoreBytes);
    in.introStore = nullptr;
    in.introStoreBytes = 0;
}

}  // namespace

void playIntro(Game& g, Machine& m) {
    g.screen = Screen::Intro;
    firstPicture(g, m);
    secondPicture(g, m);
    // The key that cut the intro short, and a few more, do not reach the shop.
    for (int n = 0; n < 10; ++n)
        if (m.keyPressed()) m.readKey();
}

}  // namespace zelvor

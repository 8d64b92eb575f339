/* A draw section as a title writes one: a packet chain of textured sprites
   and flat triangles built from an actor array in RAM. Beside it a routine
   that writes GP0 directly and one that links a chain back into itself.
   main returns where the routines and the actors are. */

#include "display.h"

#define MAX_ACTORS 2048
#define NODE_WORDS 5
#define LIST_END 0x00FFFFFFu
#define LINK(address) ((unsigned)(address)&0x00FFFFFFu)

enum {
    SPRITE = 0,
    TRIANGLE = 1
};

struct Actor {
    int x;
    int y;
    int kind;
    int clut; /* CLUT attribute of a sprite */
};

struct Report {
    unsigned (*buildChain)(const struct Actor*, int);
    void (*writeGp0)(void);
    unsigned (*buildLoop)(void);
    struct Actor* actors;
    int maxActors;
};

static struct Actor actors[MAX_ACTORS];
static unsigned nodes[MAX_ACTORS * NODE_WORDS];
static unsigned loop[3 * NODE_WORDS];
static struct Report report;

static void sprite(unsigned* node, const struct Actor* actor) {
    node[0] = 4u << 24;
    node[1] = 0x64808080;
    node[2] = xy(actor->x, actor->y);
    node[3] = (unsigned)actor->clut << 16;
    node[4] = xy(16, 16);
}

static void triangle(unsigned* node, int x, int y) {
    node[0] = 4u << 24;
    node[1] = 0x2000FF00;
    node[2] = xy(x, y);
    node[3] = xy(x + 12, y);
    node[4] = xy(x, y + 12);
}

/* Returns the chain's first node, or LIST_END for no actors. */
static unsigned buildChain(const struct Actor* list, int count) {
    unsigned next = LIST_END;
    for (int i = count - 1; i >= 0; --i) {
        unsigned* node = &nodes[i * NODE_WORDS];
        if (list[i].kind == SPRITE) {
            sprite(node, &list[i]);
        } else {
            triangle(node, list[i].x, list[i].y);
        }
        node[0] |= next;
        next = LINK(node);
    }
    return next == LIST_END ? next : (unsigned)nodes;
}

static void writeGp0(void) { GP0 = 0xE1000000; }

/* Three triangles, the last linking back to the first. */
static unsigned buildLoop(void) {
    for (int i = 0; i < 3; ++i) {
        triangle(&loop[i * NODE_WORDS], 10 * i, 10 * i);
    }
    loop[0] |= LINK(&loop[NODE_WORDS]);
    loop[NODE_WORDS] |= LINK(&loop[2 * NODE_WORDS]);
    loop[2 * NODE_WORDS] |= LINK(&loop[0]);
    return (unsigned)loop;
}

int main(void) {
    report.buildChain = buildChain;
    report.writeGp0 = writeGp0;
    report.buildLoop = buildLoop;
    report.actors = actors;
    report.maxActors = MAX_ACTORS;
    return (int)&report;
}

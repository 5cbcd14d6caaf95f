/*
 * Frame compositing: opening the overlay, showing a canvas, the chroma
 * gains, and the per-frame compositor that the firmware calls with every
 * camera frame.
 *
 * The shown canvas cannot change between two Shows (painting goes to the
 * other one), so Show prepares a plan of it once, in the same pass that
 * copies the canvas over: the runs of pairs that are not wholly
 * transparent, each a header word followed by its words. A run of one
 * repeated opaque pair keeps one finished frame word, which the compositor
 * stores again and again; a run of differing opaque pairs keeps each pair's
 * frame word; a run of half covered pairs keeps each covering pixel's YUV.
 * A colour is converted once for as long as it repeats. Where the canvas is
 * so fragmented that its runs would outgrow the plan's room, its blocks go
 * into mixed runs instead, a word for each pair of whatever kind, so the
 * plan always fits and Show never plans in vain. Either way the output is
 * byte for byte that of blending the canvas itself (Draw_2_Rgb_Pixel_On_Yuv),
 * and the compositor reads nothing but the shown canvas's plan.
 */
#include "ZOPI.h"
#include "mobex.h"
#include "pixel_yuv.h"
#include "reset.h"

extern "C" {

#define OSD_GAIN_UNITY 64 /* gains are in 64ths */

uint32 Osd_Yuv_Mask_Cb = OSD_GAIN_UNITY;
uint32 Osd_Yuv_Mask_Cr = OSD_GAIN_UNITY;
uint32 Osd_Opened = 0;

/* A run's header: its first pair, its length in pairs and its kind. */
#define OSD_RUN_FILL  0u /* one frame word follows, for every pair of the run */
#define OSD_RUN_WORDS 1u /* a frame word for each pair follows */
#define OSD_RUN_HALF  2u /* the covering pixel's YUV for each pair follows */
#define OSD_RUN_MIXED 3u /* a word for each pair of any kind follows (MBX_Osd_Blend_Mixed_Pairs) */
#define OSD_RUN_NONE  4u /* between runs, while a plan is built */
#define OSD_RUN_HEADER(start, length, kind) ((start) | ((length) << 14) | ((kind) << 28))
#define OSD_RUN_START(h)  ((h) & 0x3FFFu)
#define OSD_RUN_LENGTH(h) (((h) >> 14) & 0x3FFFu)
#define OSD_RUN_KIND(h)   ((h) >> 28)

/* A plan holds a word for each pair and OSD_PLAN_SPARE + 1 more. Show plans
 * a block pair by pair (at most two words a pair) only while the plan's
 * words beyond one a pair stay within the spare after it. Otherwise a block
 * that is neither wholly transparent nor one repeated pair takes a word a
 * pair in a mixed run; opening one adds a header, but only after a block
 * that gave back more than that or one planned within the spare. So no
 * canvas outgrows its plan. */
#define OSD_PLAN_WORDS 10000
#define OSD_PLAN_SPARE (OSD_PLAN_WORDS - OSD_PAIRS - 1)
static_assert(OSD_PLAN_SPARE >= 16, "room beyond a word a pair for a block planned pair by pair");

/* Plan k belongs to canvas k; the compositor takes the shown canvas's. */
static uint32 Osd_Plan_Word[2][OSD_PLAN_WORDS];
static uint32 Osd_Plan_Used[2];

#if !defined(MBX_TARGET)
void MBX_Compositor_Reset(void)
{
    Osd_Yuv_Mask_Cb = OSD_GAIN_UNITY;
    Osd_Yuv_Mask_Cr = OSD_GAIN_UNITY;
    Osd_Opened = 0;
    MBX_Memory_Set(Osd_Plan_Word, 0, sizeof Osd_Plan_Word);
    MBX_Memory_Set(Osd_Plan_Used, 0, sizeof Osd_Plan_Used);
}
#endif

/* A pair of canvas pixels is read as one word, the first pixel in the low
 * half; frames are written a word at a time where they are word aligned. */
typedef uint32 Osd_Word __attribute__((may_alias));

#define OSD_PAIR_TRANSPARENT 0x80008000u /* both pixels' transparency bits */

/* Copies eight-pair blocks from src to dst while they are wholly
 * transparent, and the first that is not; at most `blocks` blocks. Returns
 * the number of wholly transparent blocks. The robot's version moves and
 * tests a block in one load, one store and a few ands. Out of line, as is
 * the next one: the eight registers the loop takes would otherwise push the
 * planner's own onto the stack. */
__attribute__((noinline)) static uint32 Osd_Copy_Clear_Blocks(const Osd_Word *src, Osd_Word *dst, uint32 blocks)
{
    uint32 clear = 0;
#if defined(__arm__)
    __asm__ __volatile__("1: subs  %[blocks], %[blocks], #1\n"
                         "   bmi   2f\n"
                         "   ldmia %[src]!, {r4-r10, r12}\n"
                         "   stmia %[dst]!, {r4-r10, r12}\n"
                         "   and   r4, r4, r5\n"
                         "   and   r4, r4, r6\n"
                         "   and   r4, r4, r7\n"
                         "   and   r4, r4, r8\n"
                         "   and   r4, r4, r9\n"
                         "   and   r4, r4, r10\n"
                         "   and   r4, r4, r12\n"
                         "   and   r4, r4, %[mask]\n"
                         "   cmp   r4, %[mask]\n"
                         "   addeq %[clear], %[clear], #1\n"
                         "   beq   1b\n"
                         "2:\n"
                         : [clear] "+r"(clear), [src] "+r"(src), [dst] "+r"(dst), [blocks] "+r"(blocks)
                         : [mask] "r"(OSD_PAIR_TRANSPARENT)
                         : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r12", "cc", "memory");
#else
    for (; blocks != 0; blocks--, src += 8, dst += 8) {
        uint32 all = OSD_PAIR_TRANSPARENT;
        for (uint32 i = 0; i < 8; i++) {
            dst[i] = src[i];
            all &= src[i];
        }
        if (all != OSD_PAIR_TRANSPARENT) {
            break;
        }
        clear++;
    }
#endif
    return clear;
}

/* Copies eight-pair blocks from src to dst while each is eight times
 * `pair`, and the first that is not; at most `blocks` blocks. Returns the
 * number of such blocks: a fill run lengthens by a load, a store and eight
 * compares a block. */
__attribute__((noinline)) static uint32 Osd_Copy_Fill_Blocks(const Osd_Word *src, Osd_Word *dst, uint32 blocks,
                                                             uint32 pair)
{
    uint32 same = 0;
#if defined(__arm__)
    __asm__ __volatile__("1: subs  %[blocks], %[blocks], #1\n"
                         "   bmi   2f\n"
                         "   ldmia %[src]!, {r4-r10, r12}\n"
                         "   stmia %[dst]!, {r4-r10, r12}\n"
                         "   cmp   r4, %[pair]\n"
                         "   cmpeq r5, %[pair]\n"
                         "   cmpeq r6, %[pair]\n"
                         "   cmpeq r7, %[pair]\n"
                         "   cmpeq r8, %[pair]\n"
                         "   cmpeq r9, %[pair]\n"
                         "   cmpeq r10, %[pair]\n"
                         "   cmpeq r12, %[pair]\n"
                         "   addeq %[same], %[same], #1\n"
                         "   beq   1b\n"
                         "2:\n"
                         : [same] "+r"(same), [src] "+r"(src), [dst] "+r"(dst), [blocks] "+r"(blocks)
                         : [pair] "r"(pair)
                         : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r12", "cc", "memory");
#else
    for (; blocks != 0; blocks--, src += 8, dst += 8) {
        bool all = true;
        for (uint32 i = 0; i < 8; i++) {
            dst[i] = src[i];
            all &= src[i] == pair;
        }
        if (!all) {
            break;
        }
        same++;
    }
#endif
    return same;
}

/* The conversions a Show has made: the last opaque pair and its frame
 * word, the last covering pixel of a half covered pair and its YUV, and a
 * small cache of frame words (a screen has few colour pairs, each
 * converted once). The loops below keep the fields they use in registers. */
#define OSD_CACHE_SIZE 16
#define OSD_CACHE_SLOT(pair) (((pair) ^ ((pair) >> 7) ^ ((pair) >> 16)) & (OSD_CACHE_SIZE - 1))
struct Osd_Colours {
    uint32 last_pair, last_word;
    uint32 last_cover, last_yuv;
    uint32 cache_pair[OSD_CACHE_SIZE], cache_word[OSD_CACHE_SIZE];
};

static void Osd_Colours_Start(Osd_Colours *c)
{
    c->last_pair = OSD_PAIR_TRANSPARENT; /* never an opaque pair */
    c->last_word = 0;
    c->last_cover = OSD_TRANSPARENT; /* never a covering pixel */
    c->last_yuv = 0;
    for (uint32 i = 0; i < OSD_CACHE_SIZE; i++) {
        c->cache_pair[i] = OSD_PAIR_TRANSPARENT;
        c->cache_word[i] = 0;
    }
}

/* An opaque pair's frame word, through the cache. */
static uint32 Osd_Cached_Word(Osd_Colours *c, uint32 pair)
{
    const uint32 slot = OSD_CACHE_SLOT(pair);
    if (c->cache_pair[slot] != pair) {
        c->cache_pair[slot] = pair;
        c->cache_word[slot] = Osd_Pair_To_Yuv_Word(pair & 0xFFFFu, pair >> 16);
    }
    return c->cache_word[slot];
}

/* A half covered pair's word: the covering pixel's YUV, marked when it is
 * the second of the pair. A repeat of the last covering pixel costs no
 * conversion. */
#define OSD_HALF_WORD(pair, last_cover, last_yuv, into)                                                \
    do {                                                                                                \
        const uint32 second_ = ((pair) & 0x8000u) ? OSD_HALF_SECOND : 0;                                \
        const uint32 cover_ = second_ ? (pair) >> 16 : (pair) & 0xFFFFu;                                \
        if (cover_ != (last_cover)) {                                                                   \
            (last_cover) = cover_;                                                                      \
            (last_yuv) = Osd_Pixel_To_Yuv(cover_);                                                      \
        }                                                                                               \
        (into) = (last_yuv) | second_;                                                                  \
    } while (0)

/* The frame words of the opaque pairs from src on, at most n, into out.
 * Returns how many pairs, up to the first that is not opaque. */
__attribute__((noinline)) static uint32 Osd_Opaque_Words(Osd_Colours *c, const Osd_Word *src, uint32 n, uint32 *out)
{
    uint32 last_pair = c->last_pair, last_word = c->last_word;
    uint32 i = 0;
    for (; i < n; i++) {
        const uint32 pair = src[i];
        if ((pair & OSD_PAIR_TRANSPARENT) != 0) {
            break;
        }
        if (pair != last_pair) {
            last_pair = pair;
            last_word = Osd_Cached_Word(c, pair);
        }
        out[i] = last_word;
    }
    c->last_pair = last_pair;
    c->last_word = last_word;
    return i;
}

/* The words of the half covered pairs from src on, at most n, into out.
 * Returns how many pairs, up to the first that is not half covered. */
__attribute__((noinline)) static uint32 Osd_Half_Words(Osd_Colours *c, const Osd_Word *src, uint32 n, uint32 *out)
{
    uint32 last_cover = c->last_cover, last_yuv = c->last_yuv;
    uint32 i = 0;
    for (; i < n; i++) {
        const uint32 pair = src[i];
        const uint32 t = pair & OSD_PAIR_TRANSPARENT;
        if (t == 0 || t == OSD_PAIR_TRANSPARENT) {
            break;
        }
        OSD_HALF_WORD(pair, last_cover, last_yuv, out[i]);
    }
    c->last_cover = last_cover;
    c->last_yuv = last_yuv;
    return i;
}

/* A mixed run's words for the eight pairs from src on, whatever their kind. */
__attribute__((noinline)) static void Osd_Mixed_Words(Osd_Colours *c, const Osd_Word *src, uint32 *out)
{
    uint32 last_pair = c->last_pair, last_word = c->last_word;
    uint32 last_cover = c->last_cover, last_yuv = c->last_yuv;
    for (uint32 i = 0; i < 8; i++) {
        const uint32 pair = src[i];
        const uint32 t = pair & OSD_PAIR_TRANSPARENT;
        uint32 w = OSD_MIXED_CLEAR;
        if (t == 0) {
            if (pair != last_pair) {
                last_pair = pair;
                last_word = Osd_Cached_Word(c, pair);
            }
            w = last_word;
        } else if (t != OSD_PAIR_TRANSPARENT) {
            OSD_HALF_WORD(pair, last_cover, last_yuv, w);
        }
        out[i] = w;
    }
    c->last_pair = last_pair;
    c->last_word = last_word;
    c->last_cover = last_cover;
    c->last_yuv = last_yuv;
}

/* Copies the canvas to `to` and plans it into plan `plan`, eight pairs at a
 * time. A block of eight wholly transparent pairs costs its copy and a
 * test; a block of one repeated opaque pair makes or lengthens a fill run;
 * any other block goes into runs of one kind, pair by pair, or into a mixed
 * run once the plan's spare room is spent. */
static void Osd_Show_Canvas(uint32 plan, const unsigned short *canvas, unsigned short *to)
{
    const Osd_Word *const src = reinterpret_cast<const Osd_Word *>(canvas);
    Osd_Word *const dst = reinterpret_cast<Osd_Word *>(to);
    uint32 *const word = Osd_Plan_Word[plan];
    Osd_Colours colours;
    Osd_Colours_Start(&colours);
    /* The open run: its header's place (holding its first pair and kind
     * until it is closed), its kind and length. */
    uint32 used = 0, header = 0, kind = OSD_RUN_NONE, length = 0;
    uint32 fill = 0; /* the pair of an open fill run */
#define OSD_CLOSE()                                                                                     \
    do {                                                                                                \
        if (kind != OSD_RUN_NONE) {                                                                     \
            word[header] = OSD_RUN_HEADER(word[header], length, kind);                                  \
            kind = OSD_RUN_NONE;                                                                        \
        }                                                                                               \
    } while (0)
#define OSD_OPEN(at, k)                                                                                 \
    do {                                                                                                \
        OSD_CLOSE();                                                                                    \
        header = used++;                                                                                \
        word[header] = (at);                                                                            \
        kind = (k);                                                                                     \
        length = 0;                                                                                     \
    } while (0)

    uint32 k = 0;
    while (k < OSD_PAIRS) {
        const uint32 clear = Osd_Copy_Clear_Blocks(src + k, dst + k, (OSD_PAIRS - k) / 8);
        if (clear != 0) {
            OSD_CLOSE();
            k += 8 * clear;
            if (k == OSD_PAIRS) {
                break;
            }
        }
        /* The block at k is copied and not wholly transparent. */
        const Osd_Word *b = src + k;
        const uint32 w0 = b[0];
        if ((w0 & OSD_PAIR_TRANSPARENT) == 0 &&
            ((w0 ^ b[1]) | (w0 ^ b[2]) | (w0 ^ b[3]) | (w0 ^ b[4]) | (w0 ^ b[5]) | (w0 ^ b[6]) | (w0 ^ b[7])) == 0) {
            if (kind != OSD_RUN_FILL || w0 != fill) {
                OSD_OPEN(k, OSD_RUN_FILL);
                fill = w0;
                word[used++] = Osd_Cached_Word(&colours, w0);
            }
            /* The blocks that repeat it; the first that does not is
             * copied again at the loop's top. */
            k += 8;
            const uint32 same = 1 + Osd_Copy_Fill_Blocks(src + k, dst + k, (OSD_PAIRS - k) / 8, w0);
            length += 8 * same;
            k += 8 * (same - 1);
            continue;
        }
        if (used + 8 > k + OSD_PLAN_SPARE) {
            /* Too fragmented for runs of one kind: a word for every pair. */
            if (kind != OSD_RUN_MIXED) {
                OSD_OPEN(k, OSD_RUN_MIXED);
            }
            Osd_Mixed_Words(&colours, b, word + used);
            used += 8;
            length += 8;
            k += 8;
            continue;
        }
        const uint32 end = k + 8;
        while (k < end) {
            const uint32 t = src[k] & OSD_PAIR_TRANSPARENT;
            if (t == OSD_PAIR_TRANSPARENT) {
                OSD_CLOSE();
                k++;
                continue;
            }
            uint32 n;
            if (t == 0) {
                if (kind != OSD_RUN_WORDS) {
                    OSD_OPEN(k, OSD_RUN_WORDS);
                }
                n = Osd_Opaque_Words(&colours, src + k, end - k, word + used);
            } else {
                if (kind != OSD_RUN_HALF) {
                    OSD_OPEN(k, OSD_RUN_HALF);
                }
                n = Osd_Half_Words(&colours, src + k, end - k, word + used);
            }
            used += n;
            length += n;
            k += n;
        }
    }
    OSD_CLOSE();
#undef OSD_OPEN
#undef OSD_CLOSE
    Osd_Plan_Used[plan] = used;
}

void MBX_Osd_Open(void)
{
    Osd_Flag = 0;
    Linewidth = 1;
    MBX_Memory_Set_HW(Rgb_Buf[0], OSD_TRANSPARENT, OSD_CANVAS_PIXELS);
    MBX_Memory_Set_HW(Rgb_Buf[1], OSD_TRANSPARENT, OSD_CANVAS_PIXELS);
    MBX_Osd_Set_Text_Boundary(2, 2);
    MBX_Osd_Set_Text_Interval(2, 2);
    TAG_COLOR white = {255, 255, 255, 0};
    MBX_Osd_Set_Text_Color(&white);
    ZOPI_AttachVideoProc(
        reinterpret_cast<ZOPI_V3F>(reinterpret_cast<void (*)(void)>(MBX_Osd_Draw_Buffer_To_Yuv)));
    Osd_Yuv_Mask_Cb = OSD_GAIN_UNITY;
    Osd_Yuv_Mask_Cr = OSD_GAIN_UNITY;
    Osd_Opened = 1;
}

/* The plan and the copy are complete before the flip hands the plan to the
 * compositor; the copy goes to the canvas about to be painted, which the
 * compositor never reads. */
void MBX_Osd_Show(void)
{
    const uint32 drawing = (Osd_Flag & OSD_FLAG_CANVAS_SELECT) ? 1 : 0;
    Osd_Show_Canvas(drawing, Rgb_Buf[drawing], Rgb_Buf[1 - drawing]);
    __asm__ __volatile__("" ::: "memory");
    Osd_Flag = (Osd_Flag ^ OSD_FLAG_CANVAS_SELECT) | OSD_FLAG_SHOWN;
}

void MBX_Osd_Yuv_Mask_Open(unsigned int Cb, unsigned int Cr)
{
    Osd_Yuv_Mask_Cb = Cb;
    Osd_Yuv_Mask_Cr = Cr;
    Osd_Flag = Osd_Flag | OSD_FLAG_YUV_MASK;
}
void MBX_Osd_Yuv_Mask_Close(void)
{
    Osd_Flag = Osd_Flag & ~OSD_FLAG_YUV_MASK;
}

static void Osd_Fill_Pairs(unsigned char *pair, uint32 w, uint32 n, bool aligned)
{
    if (aligned) {
        Osd_Word *dst = reinterpret_cast<Osd_Word *>(pair);
        for (; n >= 4; n -= 4, dst += 4) {
            dst[0] = w;
            dst[1] = w;
            dst[2] = w;
            dst[3] = w;
        }
        for (; n != 0; n--) {
            *dst++ = w;
        }
        return;
    }
    for (; n != 0; n--, pair += 4) {
        pair[0] = (unsigned char)w;
        pair[1] = (unsigned char)(w >> 8);
        pair[2] = (unsigned char)(w >> 16);
        pair[3] = (unsigned char)(w >> 24);
    }
}

static void Osd_Copy_Pairs(unsigned char *pair, const uint32 *src, uint32 n, bool aligned)
{
    if (aligned) {
        Osd_Word *dst = reinterpret_cast<Osd_Word *>(pair);
        for (; n >= 4; n -= 4, dst += 4, src += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = src[3];
        }
        for (; n != 0; n--) {
            *dst++ = *src++;
        }
        return;
    }
    for (; n != 0; n--, pair += 4) {
        const uint32 w = *src++;
        pair[0] = (unsigned char)w;
        pair[1] = (unsigned char)(w >> 8);
        pair[2] = (unsigned char)(w >> 16);
        pair[3] = (unsigned char)(w >> 24);
    }
}

static void Osd_Blend_Plan(unsigned char *frame, uint32 plan)
{
    const uint32 *word = Osd_Plan_Word[plan];
    const uint32 used = Osd_Plan_Used[plan];
    const bool aligned = ((uintptr_t)frame & 3) == 0;
    for (const uint32 *end = word + used; word < end;) {
        const uint32 h = *word++;
        unsigned char *pair = frame + 4 * OSD_RUN_START(h);
        const uint32 n = OSD_RUN_LENGTH(h);
        switch (OSD_RUN_KIND(h)) {
        case OSD_RUN_FILL:
            Osd_Fill_Pairs(pair, *word++, n, aligned);
            break;
        case OSD_RUN_WORDS:
            Osd_Copy_Pairs(pair, word, n, aligned);
            word += n;
            break;
        case OSD_RUN_HALF:
            MBX_Osd_Blend_Half_Pairs(pair, word, n);
            word += n;
            break;
        case OSD_RUN_MIXED:
            MBX_Osd_Blend_Mixed_Pairs(pair, word, n);
            word += n;
            break;
        default:
            __builtin_unreachable(); /* a plan holds runs of these four kinds only */
        }
    }
}

/* The canvas maps onto a 160 x 120 frame only: a frame of any other size is
 * left as it is rather than written past its end. */
__attribute__((noinline)) static void Osd_Composite(unsigned long YUV, unsigned long w, unsigned long h)
{
    const uint32 flag = Osd_Flag;
    if (!(flag & OSD_FLAG_SHOWN) || w != OSD_WIDTH || h != OSD_HEIGHT) {
        return;
    }
    unsigned char *frame = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(YUV));
    if (flag & OSD_FLAG_YUV_MASK) {
        MBX_Mask_YUV(frame, Osd_Yuv_Mask_Cb, Osd_Yuv_Mask_Cr);
    }
    Osd_Blend_Plan(frame, (flag & OSD_FLAG_CANVAS_SELECT) ? 0 : 1);
}

/* The application's camera routine sees the camera's own picture, so it
 * comes before the blending. */
__attribute__((noinline)) static void Osd_Camera_Then_Composite(unsigned long YUV, unsigned long w, unsigned long h)
{
    MBX_Camera_Frame(YUV, w, h);
    Osd_Composite(YUV, w, h);
}

/* Called by the firmware for every camera frame. Both ways on are tail
 * calls, so a frame without a camera routine costs only the test. */
void MBX_Osd_Draw_Buffer_To_Yuv(unsigned long YUV, unsigned long w, unsigned long h)
{
    if (Camera_Routine) {
        Osd_Camera_Then_Composite(YUV, w, h);
        return;
    }
    Osd_Composite(YUV, w, h);
}

} // extern "C"

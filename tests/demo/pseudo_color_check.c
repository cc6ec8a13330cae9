/* Finds the simulated belt's scene in the demo's pseudo-colour picture, through the public C
 * interface only: the picture is decoded with QxLd_LoadImageFromFile, and the colours expected
 * for the belt (z 1000), the box top (z 900) and the cylinder top (z 850) are drawn with the
 * same gradient by the SDK itself.
 *   pseudo_color_check <png> <width> <height> <pixel size> <x min> <y min> <margin> <gradient>
 * Exit 0 when the picture has the size the demo reported, with 1024 pixels on its longer side,
 * the scan covers most of it, and the rows across the belt, the box and the cylinder show their
 * colours. */
#include <stdio.h>
#include <stdlib.h>

#include <qxld/qxld.h>

static double g_dRes;
static double g_dYMin;
static int g_nMargin;

/* The colour the SDK gives z, in the order the decoded picture holds it (B, G, R). */
static void ColourOf(double z, unsigned nGradient, unsigned char* pBgr)
{
    SQxLd3DPointF p = {0.0f, 0.0f, (float)z};
    SQxLdImageData s = {0};
    if (QxLd_PointCloudTo2DFixedResolutionImage(1, 1, &p, 1.0f, nGradient, 1, &s, NULL) != 0 || s.pData == NULL) {
        pBgr[0] = pBgr[1] = pBgr[2] = 0;
        return;
    }
    const unsigned char* q = s.pData + (s.nWidth + 1) * 3;
    pBgr[0] = q[2];
    pBgr[1] = q[1];
    pBgr[2] = q[0];
    QxLd_PointCloudTo2DImageRelease(&s);
}

static int Near(const unsigned char* a, const unsigned char* b)
{
    int i;
    for (i = 0; i < 3; ++i) {
        if (abs((int)a[i] - (int)b[i]) > 8) {
            return 0;
        }
    }
    return 1;
}

/* Pixels of the row at world y that carry the colour, and lit pixels of that row. */
static void CountRow(const SQxLdImageData* pImage, double y, const unsigned char* pColour, int* pnMatch, int* pnLit)
{
    unsigned c;
    const unsigned nRow = (unsigned)(g_nMargin + (y - g_dYMin) / g_dRes);
    *pnMatch = 0;
    *pnLit = 0;
    if (nRow >= pImage->nHeight) {
        return;
    }
    for (c = 0; c < pImage->nWidth; ++c) {
        const unsigned char* p = pImage->pData + ((size_t)nRow * pImage->nWidth + c) * 3;
        if (p[0] | p[1] | p[2]) {
            ++*pnLit;
            *pnMatch += Near(p, pColour);
        }
    }
}

int main(int argc, char** argv)
{
    SQxLdImageData* pImage = NULL;
    unsigned char belt[3], box[3], cylinder[3];
    unsigned nGradient;
    unsigned nWidth, nHeight;
    size_t i, nCovered = 0;
    int nMatch, nLit, nInit = 0, nExit = 0;
    if (argc != 9) {
        fprintf(stderr, "usage: pseudo_color_check <png> <width> <height> <pixel> <x min> <y min> <margin> <gradient>\n");
        return 2;
    }
    nWidth = (unsigned)atoi(argv[2]);
    nHeight = (unsigned)atoi(argv[3]);
    g_dRes = atof(argv[4]);
    g_dYMin = atof(argv[6]);
    g_nMargin = atoi(argv[7]);
    nGradient = (unsigned)atoi(argv[8]);
    if (QxLd_LoadImageFromFile(argv[1], &pImage) != 0 || pImage == NULL || pImage->nChannels != 3) {
        fprintf(stderr, "%s: not a colour picture\n", argv[1]);
        return 1;
    }
    ColourOf(1000.0, nGradient, belt);
    ColourOf(900.0, nGradient, box);
    ColourOf(850.0, nGradient, cylinder);
    if (pImage->nWidth != nWidth || pImage->nHeight != nHeight ||
        (pImage->nWidth > pImage->nHeight ? pImage->nWidth : pImage->nHeight) != 1024) {
        fprintf(stderr, "picture of %u x %u\n", pImage->nWidth, pImage->nHeight);
        nExit = 1;
    }
    /* The scan fills the picture: only the margins and gaps between points stay black. */
    for (i = 0; i < (size_t)pImage->nWidth * pImage->nHeight; ++i) {
        const unsigned char* p = pImage->pData + i * 3;
        nCovered += (p[0] | p[1] | p[2]) != 0;
    }
    printf("covered: %zu of %u x %u pixels\n", nCovered, pImage->nWidth, pImage->nHeight);
    if (nCovered * 10 < (size_t)pImage->nWidth * pImage->nHeight * 8) {
        nExit = 1;
    }
    /* Only the belt at y 0: nearly all of the row is its colour. */
    CountRow(pImage, 0.0, belt, &nMatch, &nLit);
    printf("belt row: %d of %d lit pixels\n", nMatch, nLit);
    if (nLit < 20 || nMatch * 10 < nLit * 9) {
        nExit = 1;
    }
    CountRow(pImage, -200.0, box, &nMatch, &nLit);
    printf("box row: %d of %d lit pixels\n", nMatch, nLit);
    if (nMatch < 5) {
        nExit = 1;
    }
    CountRow(pImage, 150.0, cylinder, &nMatch, &nLit);
    printf("cylinder row: %d of %d lit pixels\n", nMatch, nLit);
    if (nMatch < 5) {
        nExit = 1;
    }
    if (QxLd_Init(&nInit) == 0) {
        QxLd_ReleaseImage(&pImage);
        QxLd_Destroy();
    }
    return nExit;
}

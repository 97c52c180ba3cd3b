/* color_binarize.h -- colour-range binarisation: a colour image in, a mask of
 * the pixels whose converted channels all lie in given ranges out.
 *
 * The image is converted with an OpenCV colour-conversion code chosen by the
 * caller (e.g. CV_BGR2HSV); channel c of a converted pixel, a value v in
 * 0..255, is in range when, compared as doubles,
 *   lower.val[c] <= upper.val[c]:  lower.val[c] <= v && v <= upper.val[c]
 *   lower.val[c] >  upper.val[c]:  v >= lower.val[c] || v <= upper.val[c]
 * (the second kind wraps around the end of the scale, as a red hue needs).
 * Both bounds are inclusive; component 3 of the bounds is ignored. The mask
 * gets 255 where channels 0, 1 and 2 are all in range and 0 elsewhere; every
 * element of it is written, and the source is only read.
 *
 * Requirements: an 8-bit source whose channel count the code accepts; a code
 * whose conversion gives three channels of the source's size (the conversion
 * is asked for three, as cvCvtColor into a 3-channel image asks, so a code
 * such as CV_BGR2BGRA that can give three or four gives three); a
 * single-channel 8-bit destination of the source's size; an even width for the
 * 4:2:2 YUV codes (CV_YUV2BGR_YUY2 and the like), whose pixels come in pairs. A
 * breach raises cv::Exception, the way OpenCV itself reports bad arguments;
 * nothing is written then.
 *
 * The C interface takes OpenCV's C types. OpenCV 4 compiles its C headers only
 * as C++, so the controller that includes this header is a C++ program; the
 * function keeps C linkage like the other routines offered to it.
 *
 * Calls on different images may run at the same time. A call splits its work
 * over OpenCV's threads (cv::setNumThreads).
 */
#ifndef BINBOT_VISION_COLOR_BINARIZE_H
#define BINBOT_VISION_COLOR_BINARIZE_H

#include <opencv2/core/types_c.h>

#ifdef __cplusplus
#include <opencv2/core/mat.hpp>

extern "C" {
#endif

/* Fills destination (an IplImage or CvMat) with the mask of source converted
 * by code, tested against lower..upper. */
void color_binarize(IplImage* source, CvArr* destination, int code, CvScalar lower, CvScalar upper);

#ifdef __cplusplus
}

/* The same for C++ callers. An empty destination is allocated; one that is
 * not empty must already be CV_8UC1 of the source's size (so that a view into
 * a bigger image is filled in place, never silently replaced). */
void color_binarize(const cv::Mat& source, cv::Mat& destination, int code, const cv::Scalar& lower,
                    const cv::Scalar& upper);
#endif

#endif

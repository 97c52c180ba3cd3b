/* color_binarize_detail.h -- how color_binarize goes about a call, private to
 * the vision module and its tests. */
#ifndef BINBOT_VISION_COLOR_BINARIZE_DETAIL_H
#define BINBOT_VISION_COLOR_BINARIZE_DETAIL_H

namespace vision_detail {

// The rows in one stripe of an image of this width: row-by-row conversions
// are converted and masked a stripe at a time.
int stripe_rows(int width);

}  // namespace vision_detail

#endif

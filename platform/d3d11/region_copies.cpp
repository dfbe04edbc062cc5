// CopySubresourceRegion for buffers and 2D textures. A buffer's box counts bytes (top 0,
// bottom 1, front 0, back 1); a texture's subresource is a level of a slice. Anything Direct3D calls
// invalid (a box past the source, a destination past the target, an empty box, resources of
// different kinds, formats of different typeless groups, the same subresource as source and
// destination, an immutable destination) copies nothing.
#include "d3d11/buffer.h"

#include "d3d11/format_groups.h"
#include "d3d11/report.h"
#include "d3d11/context.h"
#include "d3d11/device.h"
#include "d3d11/texture2d.h"
#include "gpu/descriptions.h"

#include <algorithm>

namespace gw::d3d11 {

namespace {

// Turns one CopySubresourceRegion call into recorded copy commands: the entry point sorts the two
// resources by kind and hands a buffer pair or a texture pair to its own routine. Each routine
// finishes its checks before recording, so a refused call leaves no partial copy behind. A null
// box is replaced by one spanning the whole source subresource, which lets the same checks serve
// both cases. The texture routine then picks its copy command by which sides are staging memory.
bool IsFlat(const D3D11_BOX& box) { return box.front == 0 && box.back == 1; }

void CopyBufferRegion(Device& device, Buffer& dst, UINT x, UINT y, UINT z, Buffer& src,
                      const D3D11_BOX* box) {
    const D3D11_BOX whole{0, 0, 0, src.desc().ByteWidth, 1, 1};
    const D3D11_BOX& b = box ? *box : whole;
    // One buffer as both source and destination is refused even when the two ranges would not
    // overlap; textures differ, as two subresources of one texture may be copied.
    if (&dst == &src || y != 0 || z != 0 || dst.desc().Usage == D3D11_USAGE_IMMUTABLE) return;
    if (b.top != 0 || b.bottom != 1 || !IsFlat(b) || b.left >= b.right) return;
    if (b.right > src.desc().ByteWidth) return;
    // Cannot wrap, because left < right was established above.
    const uint64_t bytes = b.right - b.left;
    // The sum is taken in 64 bits: x = 0xFFFFFFF0 with 32 bytes would wrap to 16 in 32 bits and
    // pass as in range.
    if (uint64_t(x) + bytes > dst.desc().ByteWidth) return;
    gpu::CommandContext& commands = device.commands();
    // A failed submit is only reported; the copy is still recorded.
    if (std::string error; !commands.SubmitIfLarge(&error)) ReportFailure("submit failed", error);
    commands.CopyBuffer(dst.gpu(), x, src.gpu(), b.left, bytes);
}

}  // namespace

bool Texture2D::RecordRegionCopy(Texture2D& dst, UINT dstIndex, UINT x, UINT y, Texture2D& src,
                                 UINT srcIndex, const D3D11_BOX* box) {
    // Depth is compared apart from the typeless group, so a depth and a colour format sharing a
    // group are still refused. The index checks must pass before SubresourceAt is asked about
    // either index.
    if (TypelessGroupOf(dst.desc_.Format) != TypelessGroupOf(src.desc_.Format) ||
        gpu::IsDepthFormat(dst.desc_.Format) != gpu::IsDepthFormat(src.desc_.Format) ||
        dst.desc_.Usage == D3D11_USAGE_IMMUTABLE || dstIndex >= dst.subresourceCount() ||
        srcIndex >= src.subresourceCount() || (&dst == &src && dstIndex == srcIndex))
        return false;
    const gpu::Subresource to = dst.SubresourceAt(dstIndex);
    const gpu::Subresource from = src.SubresourceAt(srcIndex);
    auto levelWidth = [](const Texture2D& t, UINT level) {
        // Small levels stop at one texel: a width of 5 at level 3 shifts to 0 and is raised to 1.
        return std::max(t.desc_.Width >> level, 1u);
    };
    auto levelHeight = [](const Texture2D& t, UINT level) {
        return std::max(t.desc_.Height >> level, 1u);
    };
    const D3D11_BOX whole{0, 0, 0, levelWidth(src, from.level), levelHeight(src, from.level), 1};
    const D3D11_BOX& b = box ? *box : whole;
    if (!IsFlat(b) || b.left >= b.right || b.top >= b.bottom) return false;
    // `whole` doubles as the limit for a caller's box, measured at the source's own level.
    if (b.right > whole.right || b.bottom > whole.bottom) return false;
    const UINT width = b.right - b.left, height = b.bottom - b.top;
    // The limit is the destination level's size, not the top level's: a 256-wide texture is 64
    // wide at level 2, so x = 48 takes a width of 16 but not 17.
    if (uint64_t(x) + width > levelWidth(dst, to.level) ||
        uint64_t(y) + height > levelHeight(dst, to.level))
        return false;
    // A depth buffer is copied whole.
    if (gpu::IsDepthFormat(src.desc_.Format) &&
        (x != 0 || y != 0 || width != whole.right || height != whole.bottom ||
         width != levelWidth(dst, to.level) || height != levelHeight(dst, to.level)))
        return false;

    gpu::CommandContext& commands = dst.device()->commands();
    // A staging texture has one level; its slices lie one after the other.
    const uint64_t dstSlice = dst.isStaging() ? to.layer * dst.slicePitch() : 0;
    const uint64_t srcSlice = src.isStaging() ? from.layer * src.slicePitch() : 0;
    if (dst.isStaging() && src.isStaging()) {
        const uint64_t rowBytes = uint64_t(width) * src.texelBytes_;
        // Copied row by row because the two row pitches may differ, and a region narrower than the
        // texture must not touch the texels beside it.
        for (UINT row = 0; row < height; ++row)
            commands.CopyBuffer(*dst.staging_,
                                dstSlice + uint64_t(y + row) * dst.rowPitch_ +
                                    uint64_t(x) * dst.texelBytes_,
                                *src.staging_,
                                srcSlice + uint64_t(b.top + row) * src.rowPitch_ +
                                    uint64_t(b.left) * src.texelBytes_,
                                rowBytes);
    } else if (dst.isStaging()) {
        commands.CopyImageRegionToBuffer(*dst.staging_, dstSlice, dst.rowPitch_, x, y, *src.image_,
                                         from, b);
    } else if (src.isStaging()) {
        commands.CopyBufferRegionToImage(*dst.image_, to, x, y, *src.staging_, srcSlice,
                                         src.rowPitch_, b);
    } else {
        commands.CopyImageRegion(*dst.image_, to, x, y, *src.image_, from, b);
    }
    return true;
}

void Context::CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                    UINT DstY, UINT DstZ, ID3D11Resource* pSrcResource,
                                    UINT SrcSubresource, const D3D11_BOX* pSrcBox) {
    if (!pDstResource || !pSrcResource) return;
    Buffer* dstBuffer = AsBuffer(pDstResource);
    Buffer* srcBuffer = AsBuffer(pSrcResource);
    if (dstBuffer && srcBuffer) {
        // A buffer has only subresource 0. Any other index falls through to the return and copies
        // nothing.
        if (DstSubresource == 0 && SrcSubresource == 0)
            CopyBufferRegion(*device_, *dstBuffer, DstX, DstY, DstZ, *srcBuffer, pSrcBox);
        return;
    }
    Texture2D* dst = AsTexture2D(pDstResource);
    Texture2D* src = AsTexture2D(pSrcResource);
    if (!dst || !src || DstZ != 0) return;
    // The result is dropped: this API call returns void, so a refused copy is silent.
    Texture2D::RecordRegionCopy(*dst, DstSubresource, DstX, DstY, *src, SrcSubresource, pSrcBox);
}

}  // namespace gw::d3d11

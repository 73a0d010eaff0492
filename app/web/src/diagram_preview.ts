// A still image of a diagram page, drawn in the page itself: the page's styles and body
// inside an SVG foreignObject, painted onto a canvas. Loaded as an image, the page runs no
// script and fetches nothing.
const kWidth = 1200;
const kHeight = 900;

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    const timer = setTimeout(() => reject(new Error('预览图超时')), 10000);
    image.onload = () => {
      clearTimeout(timer);
      resolve(image);
    };
    image.onerror = () => {
      clearTimeout(timer);
      reject(new Error('预览图无法绘制'));
    };
    image.src = url;
  });
}

// The PNG bytes, or null when the engine cannot paint the page onto a canvas.
export async function diagramPreviewPng(html: string): Promise<Uint8Array | null> {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const holder = document.createElement('div');
  holder.setAttribute('style', `width:${kWidth}px;background:#fff`);
  for (const style of doc.querySelectorAll('style')) holder.append(style.cloneNode(true));
  holder.append(...[...doc.body.childNodes].map((n) => document.importNode(n, true)));
  const xhtml = new XMLSerializer().serializeToString(holder);
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${kWidth}" height="${kHeight}"><foreignObject width="100%" height="100%">${xhtml}</foreignObject></svg>`;
  const image = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
  const canvas = document.createElement('canvas');
  canvas.width = kWidth;
  canvas.height = kHeight;
  const context = canvas.getContext('2d');
  if (!context) return null;
  context.fillStyle = '#fff';
  context.fillRect(0, 0, kWidth, kHeight);
  context.drawImage(image, 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => {
    try {
      canvas.toBlob(resolve, 'image/png');
    } catch {
      resolve(null);  // a canvas the engine counts as tainted
    }
  });
  return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}

// The diagram dialog's preferences, kept in the page's local storage.
import { kDefaultSignature } from './diagram_spec';

export type RenderEngine = 'diagram-design' | 'vorrin';

export interface DiagramPrefs {
  signature: string;
  renderEngine: RenderEngine;
  useAiSpec: boolean;
  allowRulesFallback: boolean;
  animateGif: boolean;
  wikiLinkDepth: number;
  maxMultiNotes: number;
}

export const kDiagramPrefsKey = 'quorvel-diagram-prefs';

export function defaultDiagramPrefs(): DiagramPrefs {
  return {
    signature: kDefaultSignature,
    renderEngine: 'diagram-design',
    useAiSpec: true,
    allowRulesFallback: false,
    animateGif: true,
    wikiLinkDepth: 1,
    maxMultiNotes: 8,
  };
}

const clamp = (value: unknown, low: number, high: number, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) ? Math.min(high, Math.max(low, Math.round(value))) : fallback;

// The stored text read key by key: a value that is missing or not accepted takes its
// default, and text that does not parse gives all defaults.
export function parseDiagramPrefs(text: string | null): DiagramPrefs {
  const prefs = defaultDiagramPrefs();
  let stored: unknown;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    return prefs;
  }
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return prefs;
  const s = stored as Record<string, unknown>;
  if (typeof s['signature'] === 'string' && s['signature'].trim() !== '') prefs.signature = s['signature'].trim();
  if (s['renderEngine'] === 'diagram-design' || s['renderEngine'] === 'vorrin') prefs.renderEngine = s['renderEngine'];
  for (const key of ['useAiSpec', 'allowRulesFallback', 'animateGif'] as const) {
    if (typeof s[key] === 'boolean') prefs[key] = s[key];
  }
  prefs.wikiLinkDepth = clamp(s['wikiLinkDepth'], 0, 2, prefs.wikiLinkDepth);
  prefs.maxMultiNotes = clamp(s['maxMultiNotes'], 2, 8, prefs.maxMultiNotes);
  return prefs;
}

export function loadDiagramPrefs(): DiagramPrefs {
  try {
    return parseDiagramPrefs(localStorage.getItem(kDiagramPrefsKey));
  } catch {
    return defaultDiagramPrefs();
  }
}

export function saveDiagramPrefs(prefs: DiagramPrefs): void {
  try {
    localStorage.setItem(kDiagramPrefsKey, JSON.stringify(prefs));
  } catch {
    // A page without storage keeps the choice for this session only.
  }
}

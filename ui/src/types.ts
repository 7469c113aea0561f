// Shapes of the core's answers and of the page's shared data.

export type ToolState = 'installed' | 'not-installed' | 'unknown';

export interface ToolEntry {
  id: string;
  index: string;
  name: string;
  tagline: string;
  initial: string;
  accent: string;
  icon: string;
  iconScale?: number;
  binary: string;
  state: ToolState;
  version?: string;
  updateAvailable?: boolean;
  clientInstalled?: boolean;
  /** The release an update installs from the mirror, when one is offered. */
  updateVersion?: string;
}

/** One record of `detect_all`. */
export interface ToolStatus {
  id: string;
  installed: boolean;
  version: string | null;
  update_available: boolean;
  client_installed: boolean;
  /** The release an update installs from the mirror; null (or absent, from an older core) when none. */
  update_version?: string | null;
}

/** The answer of `diagnose_connectivity`. */
export interface Diagnosis {
  direct_ok: boolean;
  working_proxy: string | null;
  status: string;
  message: string;
}

/** One relay the Connect models view offers. */
export interface RelayChoice {
  id: string;
  name: string;
  /** Empty for the custom choice: the user types the address. */
  baseUrl: string;
  note: string;
  recommended?: boolean;
  custom?: boolean;
}

/** One model a relay offers (`fetch_models`). */
export interface ModelOption {
  id: string;
  display_name: string;
}

/** One skill or plugin found by `scan_resources`. */
export interface Resource {
  name: string;
  kind: string;
  owner: string;
  owner_id: string;
}

/** The maker's announcement (`fetch_notice`). */
export interface Notice {
  active: boolean;
  level: string;
  text: string;
  link: string;
}

/** The answer of `check_update`. */
export interface UpdateInfo {
  available: boolean;
  version: string;
  notes: string;
}

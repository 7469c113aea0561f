// Entry of the bridge script the shell injects (built into shell/bridge.js).
import { installBridge, type BridgeScope } from './bridge-script';

installBridge(window as unknown as BridgeScope, __HARBIX_SETTINGS__.version);

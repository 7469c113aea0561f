import { render } from 'preact';
import { App } from './components/App';
import { answersOrTimeout, beginStartup, firstFrameWaitMs } from './startup';
import './styles.css';

const startup = beginStartup();
void answersOrTimeout(startup, firstFrameWaitMs).then(() => {
  render(<App startup={startup} />, document.getElementById('root')!);
});

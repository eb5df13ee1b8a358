-- why: the reason in words decides the expense account: a treat, a loss at pouring, else breakage
-- and spoilage.
create or replace function writeoffs.account_of(p_reason text) returns text
language sql immutable as $$
  select case
    when p_reason ~* 'угощ|за сч[её]т заведения' then 'stock_treat'
    when p_reason ~* 'пролив|пролил|пролит|перелив|розлив|налил|дегустац|\mпроб(а|ы|у|е|ой|ник)' then 'spill_losses'
    else 'stock_damage'
  end
$$;

-- why: the ledger compares what stock moved for the write-off with what it booked and writes the
-- difference, so a write-off is booked once however often this runs.
create or replace function writeoffs.book(p_writeoff_id uuid) returns void
language plpgsql as $$
declare
  v_reason text;
begin
  select w.reason into v_reason from writeoffs.writeoffs w where w.id = p_writeoff_id;
  if not found then
    return;
  end if;
  perform ledger.follow_stock(array[p_writeoff_id], writeoffs.account_of(v_reason), 'Списание: ' || v_reason);
end
$$;
